#pragma once
// Where `orvane` writes: whole lines on standard output or standard error,
// each call one write(2) under a lock, so lines printed from several threads
// (progress reports come from the engine's reporting threads) never mix.
// Nothing is buffered, so nothing can be lost at exit.
//
// A closed reader (EPIPE) or any other write error on standard output is
// remembered, later output there is dropped, and the program ends with a
// failure status instead of dying of SIGPIPE: the signal is blocked on the
// writing thread for the write and a pending one is taken back afterwards,
// so no process-wide disposition changes (children inherit none). A reader
// that went away needs no word; any other failure (a full disk) is said once
// on standard error, since the output it cost is gone.
//
// Every text is passed through visibleText(): control characters other than
// tab become visible, and line feeds too except in multiLineMessage().

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/task_progress.hpp"

namespace orvane::cli {

class Output {
public:
    explicit Output(int standardOutput = 1, int standardError = 2);

    // One line on standard output.
    void line(std::string_view text);
    // Several lines in one write.
    void lines(const std::vector<std::string>& texts);
    // A text whose line feeds are its own by design (a failed build's receipt
    // with the tail of its log), then a line feed.
    void multiLineMessage(std::string_view text);
    // The program's own multi-line text (help), then a line feed.
    void text(std::string_view text);
    // One line on standard error.
    void errorLine(std::string_view text);
    // "[<phase label>] <message>": the progress printer. Any thread.
    void progress(const ToolTaskProgress& report);

    // A write to standard output failed (the reader went away, the disk is full...).
    bool standardOutputFailed() const;

private:
    void writeOut(std::string bytes);
    // 0, or the errno of the write that failed.
    static int writeAll(int fd, std::string_view bytes);

    int out_;
    int err_;
    mutable std::mutex mutex_;
    bool outFailed_ = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file, pipe or socket the program opens later takes a standard number and
// receives its output. Call first thing in main, before any thread starts.
void openClosedStandardDescriptors();

// The line said when standard output fails for a reason other than a reader
// that went away; `errorNumber` is that failure's errno.
std::string lostOutputLine(int errorNumber);

}  // namespace orvane::cli
