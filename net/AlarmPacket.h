#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One decoded alarm. Each byte of the datagram became one character whose code is the
// byte's value (ISO 8859-1), so the texts are kept as UTF-32 and nothing is lost.
struct TAlarmPacket {
    std::u32string Local;
    std::u32string Mensagem;

    bool operator==(const TAlarmPacket&) const = default;
};

inline constexpr std::string_view AlarmHeader = "PANIC";
inline constexpr std::size_t LocalFieldSize = 32;
// The receive buffer: a datagram longer than this is not an alarm.
inline constexpr std::size_t MaxDatagramSize = 8192;
inline constexpr std::string_view AckPayload = "ACK";
inline constexpr unsigned short AlarmPort = 4000;

// Returns the alarm a datagram carries, or nothing when it is not an alarm.
// Pure: no state, safe on any thread.
std::optional<TAlarmPacket> DecodePacket(const unsigned char* bytes, std::size_t length);
