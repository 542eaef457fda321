#pragma once
// The console text of records that are read on worker threads. While a
// journal is active on a thread, the import's messages about records and
// the shape library's own messages go into it instead of to the console;
// the main thread then plays the journals back in record order, so that the
// console reads exactly as if the records had been read one by one.
//
//   ConsoleJournal journal;
//   {
//       const ConsoleJournal::Scope active(journal);   // on the worker
//       ... read records ...
//   }
//   journal.playBack(0, journal.size(), onMark);       // on the main thread
//
// Besides text, a journal holds marks: places in the text where the main
// thread does a step that depends on the records before (such as the check
// for a repeated road id), so that its own message lands where the reading
// of one record after the other would have put it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ConsoleJournal {
public:
    enum class Kind : uint8_t {
        Out,   // text for standard output
        Mark,  // a step of the main thread; value and tag say which
    };
    struct Entry {
        Kind kind = Kind::Out;
        int32_t tag = 0;
        int64_t value = 0;
        std::string text;
    };

    // Makes journal the active one of the calling thread while the scope
    // lasts; the one active before comes back afterwards.
    class Scope {
    public:
        explicit Scope(ConsoleJournal& journal);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ConsoleJournal* previous_;
    };

    // The journal active on the calling thread, or null while messages go
    // straight to the console.
    static ConsoleJournal* active();

    void addText(std::string text) { entries_.push_back(Entry{Kind::Out, 0, 0, std::move(text)}); }
    void addMark(int32_t tag, int64_t value) { entries_.push_back(Entry{Kind::Mark, tag, value, std::string()}); }

    size_t size() const { return entries_.size(); }
    void clear();

    // Prints the entries [begin, end) in order, text and library messages
    // as printConsoleText and printLibraryMessage print them, and hands
    // every mark to onMark.
    void playBack(size_t begin, size_t end, const std::function<void(const Entry&)>& onMark) const;

    // A shape library message came while the journal was active and the
    // record that it was about has not been named yet (one flag for the
    // .shp, one for the .dbf).
    bool shapeMessagePending = false;
    bool tableMessagePending = false;

private:
    std::vector<Entry> entries_;
};

// Text about a record: into the calling thread's journal, or else to
// standard output.
void printConsoleText(std::string text);

// A message of the shape library, as a line of its own: into the calling
// thread's journal, or else to standard output, the stream of the line
// that names the record it was about and follows it.
void printLibraryMessage(const char* message);
