/*
 * A thread-local pointer decides where console text goes. Scope sets it and restores the previous
 * one, so scopes nest. printConsoleText appends to the active journal or prints at once, and
 * playBack later prints the text entries and hands marks to a callback.
 */
#include "processing/ConsoleJournal.h"

#include <iostream>

namespace {

// Per thread, so workers' journals never collect each other's text; null means standard output.
thread_local ConsoleJournal* activeJournal = nullptr;

}  // namespace

ConsoleJournal::Scope::Scope(ConsoleJournal& journal) : previous_(activeJournal) { activeJournal = &journal; }

ConsoleJournal::Scope::~Scope() { activeJournal = previous_; }

ConsoleJournal* ConsoleJournal::active() { return activeJournal; }

void ConsoleJournal::clear() {
    entries_.clear();
    // Resetting the flags keeps a reused journal from naming a record for an earlier message.
    shapeMessagePending = false;
    tableMessagePending = false;
}

void ConsoleJournal::playBack(size_t begin, size_t end, const std::function<void(const Entry&)>& onMark) const {
    for (size_t i = begin; i < end; ++i) {
        const Entry& entry = entries_[i];
        switch (entry.kind) {
            case Kind::Out:
                std::cout << entry.text;
                break;
            case Kind::Mark:
                onMark(entry);
                break;
        }
    }
}

void printConsoleText(std::string text) {
    if (activeJournal) {
        activeJournal->addText(std::move(text));
    } else {
        std::cout << text;
    }
}

void printLibraryMessage(const char* message) {
    // A null message becomes an empty line.
    printConsoleText(std::string(message ? message : "") + "\n");
}
