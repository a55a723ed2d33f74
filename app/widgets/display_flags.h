#pragma once

#include <QCoroTask>
#include <QObject>

namespace vk {

class PreferenceStore;

// Whether the dashboard shows the secondary-currency sums ("show_secondary_sum",
// absent means shown). Listeners hear changed() only when the flag really changes.
class DisplayFlags : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kKey = "show_secondary_sum";

    // store: none means the process-wide preferences, looked up on use.
    explicit DisplayFlags(PreferenceStore *store = nullptr, QObject *parent = nullptr);

    // The one holder of the process.
    static DisplayFlags &instance();

    bool showSecondarySum() const { return m_showSecondarySum; }

    // Re-reads the stored flag; a failing store leaves the flag as it is.
    QCoro::Task<> load();
    // Sets, notifies, then stores; a failing store leaves the flag set for this run
    // and answers false (a screen that offers the switch tells the user).
    QCoro::Task<bool> setShowSecondarySum(bool value);

Q_SIGNALS:
    void changed();

private:
    PreferenceStore &store() const;

    PreferenceStore *m_store = nullptr;
    bool m_showSecondarySum = true;
};

} // namespace vk
