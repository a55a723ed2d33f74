/*
 * Stands in for the file dialogs in tests. Open and save calls record their request and then draw
 * on one shared queue, first in, first out, so answers must be queued in the order the calls will
 * run.
 */
#pragma once

#include "platform/file_selector.h"

#include <QQueue>

namespace vk::test {

// Answers queued in advance (none = the user cancelled); the requests are kept.
class FakeFileSelector : public FileSelector {
public:
    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) override
    {
        openRequests.append(std::move(request));
        co_return nextAnswer();
    }
    QCoro::Task<std::optional<QString>> saveFileLocation(SaveFileRequest request) override
    {
        saveRequests.append(std::move(request));
        co_return nextAnswer();
    }

    void answer(std::optional<QString> path) { answers.enqueue(std::move(path)); }

    QQueue<std::optional<QString>> answers;
    QList<OpenFileRequest> openRequests;
    QList<SaveFileRequest> saveRequests;

private:
    // An empty queue answers none, just like a cancelled dialog, so a forgotten answer looks like
    // a cancel.
    std::optional<QString> nextAnswer() { return answers.isEmpty() ? std::nullopt : answers.dequeue(); }
};

} // namespace vk::test
