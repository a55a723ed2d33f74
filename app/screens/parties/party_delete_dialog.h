#pragma once

#include "app/models/party_model.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace vk {

class AuthProvider;
class CurrencyProvider;
class LedgerProvider;

struct PartyDeleteOptions {
    // The confirm button's text; empty takes the interface text "delete".
    QString confirmLabel{};
    // The area tag of the diagnostic line of a failed delete.
    QString area = QStringLiteral("Parties");
};

// Asks whether to delete the party with all its entries, and deletes it for the
// signed-in user while the question stays up: a failed delete keeps the dialog open
// with an error toast, so nothing looks deleted that is not. True once it is deleted.
// Without a signed-in user (or for a party without an id) nothing is asked or written.
QCoro::Task<bool> confirmAndDeleteParty(QWidget *from, const AuthProvider *auth, LedgerProvider &ledger,
                                        CurrencyProvider &currencies, PartyModel party, PartyDeleteOptions options = {});

// Archives or restores the party for the signed-in user. Without one nothing is
// written (a warning toast); a failure writes "[<area>] Archive failed: …" and shows an
// error toast. True once the change is stored; the caller shows its own success text.
QCoro::Task<bool> toggleArchiveParty(QWidget *from, const AuthProvider *auth, LedgerProvider &ledger,
                                     CurrencyProvider &currencies, PartyModel party, QString area);

} // namespace vk
