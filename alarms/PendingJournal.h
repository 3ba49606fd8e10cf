#pragma once

#include "FileDescriptor.h"
#include "PendingAlarms.h"

#include <cstddef>
#include <mutex>
#include <string>

// The alarms acknowledged and not yet closed, kept in a file so that a copy started after
// this one died (killed, crashed, restarted by its watchdog) shows them again.
//
// An append-only journal (see JournalRecord.h): the listener adds one line per alarm with
// one write() to a file on the runtime directory (a tmpfs), after the "ACK" and before
// the hand-over, so it keeps its pace in a storm; rewriting the whole file per alarm would
// cost up to 100 alarms' worth of writing for every datagram. No fsync: the file only has
// to outlive the process, not the machine, and the session clears the directory at
// logout. The file is rewritten (to a new name, renamed over the old) only when it starts,
// when it is taken over from a dead copy and when the lines of alarms long closed make it
// large; it goes when nothing is pending.
//
// Thread-safe: the listener thread adds, the UI thread closes and ends.
class PendingJournal {
public:
    static constexpr const char* FileName = "pending";
    // A larger file is refused when read; the journal is rewritten before it gets there.
    static constexpr std::size_t MaxFileSize = 8 << 20;

    // The journal in `directory`, made private (0700) when missing.
    explicit PendingJournal(std::string directory);
    // $XDG_RUNTIME_DIR/zelvo; empty when the variable is not an absolute path.
    static std::string RuntimeDirectory();

    struct Leftover {
        // Oldest first, each with the moment it was first received.
        PendingAlarms alarms;
        // What was refused and why, one line for the operator; empty when nothing was.
        std::string complaint;
    };
    // Start-up, before the listener runs: the alarms a dead copy left, which this journal
    // now keeps as its own. A file that is refused is removed, except one kept by a live
    // copy: that one is left alone and this journal keeps nothing.
    Leftover takeOver();

    // Listener thread, after the "ACK".
    void added(const ReceivedAlarm& alarm);
    // UI thread: the operator closed this alarm.
    void closed(const ReceivedAlarm& alarm);
    // A clean end: the alarms end on purpose, and the file with them.
    void discard();

private:
    std::string openDirectory();
    void append(const std::string& line);
    void rewrite();
    void remove();
    void failed(const char* call);

    std::mutex m_mutex;
    const std::string m_directoryPath;
    FileDescriptor m_directory;
    FileDescriptor m_file;
    // What the file holds, so it can be rewritten short and removed when empty.
    PendingAlarms m_kept;
    std::size_t m_fileSize = 0;
    bool m_disabled = false;
    // Set by a failed write, cleared by one that succeeds: one message per spell of
    // failures, not one per alarm of a storm.
    bool m_failing = false;
};
