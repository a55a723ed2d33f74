#pragma once

#include "app/services/api_service.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace vk {

// The rows of `app_settings` for the given keys: one query by condition per key, never
// the whole table. Every query is sent before the first wait, so the client is not
// needed after the task is returned and all keys together cost one round trip. No
// answer (rows none, error of the first unanswered query) when any query went
// unanswered; an answer without rows is an empty list.
QCoro::Task<RowsReply> querySettingRows(ApiClient &api, QStringList keys);

// A settings row's key and value in their text forms; empty when missing.
QString settingKeyOf(const RowMap &row);
QString settingValueOf(const RowMap &row);

// Key to value over the rows; a later row of a key replaces an earlier one.
QMap<QString, QString> settingValues(const RowList &rows);

} // namespace vk
