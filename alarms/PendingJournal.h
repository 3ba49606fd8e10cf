#pragma once

#include "FileDescriptor.h"
#include "PendingAlarms.h"

#include <cstddef>
#include <string>

class PrivateFolder;

// The alarms acknowledged and not yet closed, kept in a file of the program's folder so
// that a copy started after this one ended (killed, crashed, restarted by its watchdog or
// a package upgrade, logged out) shows them again.
//
// An append-only journal (see JournalRecord.h): one line per alarm, written with one
// write() to a file on the runtime directory (a tmpfs) before its "ACK" leaves, so the
// listener keeps its pace in a storm; rewriting the whole file per alarm would cost up to
// Capacity alarms' worth of writing for every datagram. No fsync: the file only has to
// outlive the process, not the machine, and the session clears the directory at logout.
// The file is rewritten (see PrivateFolder::replace) when it is taken over and before an
// append would take it past RewriteAt; it goes when nothing is pending.
//
// Not thread-safe: its one user (AlarmIntake) calls it under its own lock.
class PendingJournal {
public:
    static constexpr const char* FileName = "pending";
    // A larger file is refused when read.
    static constexpr std::size_t MaxFileSize = 8 << 20;
    // An append that would pass this rewrites the file with only what is pending. Above
    // what Capacity alarms of the largest size take (see JournalRecord.h's MaxRecordSize),
    // so a rewrite always leaves room to append; under MaxFileSize, so the file never
    // reaches what the reader refuses.
    static constexpr std::size_t RewriteAt = 6 << 20;

    // The journal in `folder`, which this process owns (PrivateFolder::claim).
    explicit PendingJournal(const PrivateFolder& folder);

    struct Leftover {
        // Oldest first, each with the moment it was first received.
        PendingAlarms alarms;
        // What was refused and why, one line for the operator; empty when nothing was.
        std::string complaint;
    };
    // Start-up, before the listener runs: the alarms an earlier copy left, which this
    // journal now keeps as its own. A file that is refused as a whole is removed.
    Leftover takeOver();

    // `alarm` was added, or closed; `kept` is everything pending after that.
    void added(const ReceivedAlarm& alarm, const PendingAlarms& kept);
    void closed(const ReceivedAlarm& alarm, const PendingAlarms& kept);

private:
    void append(const std::string& line, const PendingAlarms& kept);
    void rewrite(const PendingAlarms& kept);
    void remove();
    void failed(const std::string& call);

    const PrivateFolder& m_folder;
    FileDescriptor m_file;
    std::size_t m_fileSize = 0;
    // Set by a failed write, cleared by one that succeeds: one message per spell of
    // failures, not one per alarm of a storm.
    bool m_failing = false;
};
