/*
 * A share sheet for tests that shows nothing and finishes with a preset outcome, success by
 * default.
 */
#pragma once

#include "platform/share_sheet.h"

#include <QList>

namespace vk::test {

// Keeps every request and answers `outcome`.
class FakeShareSheet : public ShareSheet {
public:
    QCoro::Task<ShareOutcome> share(ShareRequest request) override
    {
        // Kept whatever the outcome, so a failed share can be checked too.
        requests.append(std::move(request));
        co_return outcome;
    }

    ShareOutcome outcome{.status = ShareStatus::Success, .message = {}};
    QList<ShareRequest> requests;
};

} // namespace vk::test
