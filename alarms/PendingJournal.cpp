#include "PendingJournal.h"

#include "JournalRecord.h"
#include "PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

static_assert(PendingAlarms::Capacity * MaxJournalRecordSize + MaxJournalHeaderSize
                  < PendingJournal::RewriteAt / 2,
              "a rewrite at capacity leaves room for as many appends again");
static_assert(PendingJournal::RewriteAt < PendingJournal::MaxFileSize);

namespace {

void complain(const std::string& message)
{
    std::fprintf(stderr, "zelvo: %s\n", message.c_str());
}

} // namespace

PendingJournal::PendingJournal(const PrivateFolder& folder) : m_folder(folder) {}

PendingJournal::Leftover PendingJournal::takeOver()
{
    Leftover leftover;
    const std::string ignored = "ignored " + m_folder.path() + '/' + FileName + ": ";
    const PrivateFolder::Read file = m_folder.read(FileName, MaxFileSize);
    if (!file.exists)
        return leftover;
    std::string problem = file.refusal;
    std::optional<JournalContents> contents;
    if (file.text && file.text->empty())
        problem = "it is empty";
    else if (file.text && !(contents = ParseJournal(*file.text)))
        problem = "it is not a list of pending alarms";
    if (!problem.empty()) {
        // Nothing in it can be shown, and left there it would stand in the way of the
        // journal of the alarms to come.
        leftover.complaint = ignored + problem;
        remove();
        return leftover;
    }
    if (!contents->stoppedBecause.empty())
        leftover.complaint = "in " + m_folder.path() + '/' + FileName + " "
                             + contents->stoppedBecause
                             + ": the alarms before it are shown again, the rest ignored";
    leftover.alarms = std::move(contents->alarms);
    rewrite(leftover.alarms);
    return leftover;
}

void PendingJournal::added(const ReceivedAlarm& alarm, const PendingAlarms& kept)
{
    append(FormatJournalRecord({JournalRecord::Kind::Added, alarm}), kept);
}

void PendingJournal::closed(const ReceivedAlarm& alarm, const PendingAlarms& kept)
{
    if (kept.empty())
        remove();
    else
        append(FormatJournalRecord({JournalRecord::Kind::Closed, alarm}), kept);
}

void PendingJournal::append(const std::string& line, const PendingAlarms& kept)
{
    // A failed write left no file to add to; the lines of alarms long closed would take it
    // past what is read back: either way, a whole new file of what is pending now.
    if (!m_file.valid() || m_fileSize + line.size() > RewriteAt)
        return rewrite(kept);
    if (!WriteAll(m_file.get(), line))
        return failed(std::string("write: ") + std::strerror(errno));
    m_fileSize += line.size();
    m_failing = false;
}

void PendingJournal::rewrite(const PendingAlarms& kept)
{
    if (kept.empty())
        return remove();
    std::string content = JournalHeader(::getpid());
    for (const ReceivedAlarm& alarm : kept.all())
        content += FormatJournalRecord({JournalRecord::Kind::Added, alarm});
    std::string error;
    FileDescriptor file = m_folder.replace(FileName, content, error);
    if (!file.valid()) {
        m_file.reset();
        return failed(error);
    }
    m_file = std::move(file);
    m_fileSize = content.size();
    m_failing = false;
}

void PendingJournal::remove()
{
    m_file.reset();
    m_fileSize = 0;
    if (const std::string error = m_folder.remove(FileName); !error.empty())
        failed(error);
}

void PendingJournal::failed(const std::string& call)
{
    // What the file held is left as it was; the next change tries again with a whole new
    // one.
    m_file.reset();
    if (std::exchange(m_failing, true))
        return;
    complain("cannot keep the pending alarms in " + m_folder.path() + " (" + call + ")");
}
