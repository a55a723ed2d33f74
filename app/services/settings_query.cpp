/*
 * Collects settings rows by starting one query per key, joining the replies in key order, and
 * offers them as a key-to-value map.
 */
#include "app/services/settings_query.h"

#include <vector>

namespace vk {

QCoro::Task<RowsReply> querySettingRows(ApiClient &api, QStringList keys)
{
    std::vector<QCoro::Task<RowsReply>> queries;
    queries.reserve(size_t(keys.size()));
    for (const QString &key : keys)
        queries.push_back(api.queryConditionRows(
            {RowCondition{.columnName = QStringLiteral("setting_key"), .columnValue = key}},
            QStringLiteral("app_settings")));
    RowsReply all;
    // Gives the appends a list to work on, and makes an empty key list an answered reply without
    // rows.
    all.rows.emplace();
    for (auto &query : queries) {
        RowsReply reply = co_await std::move(query);
        // Rows already gathered are dropped here.
        if (!reply.answered())
            co_return reply;
        *all.rows += *reply.rows;
    }
    co_return all;
}

QString settingKeyOf(const RowMap &row)
{
    return row.value(QStringLiteral("setting_key")).textForm().value_or(QString());
}

QString settingValueOf(const RowMap &row)
{
    return row.value(QStringLiteral("setting_value")).textForm().value_or(QString());
}

QMap<QString, QString> settingValues(const RowList &rows)
{
    QMap<QString, QString> out;
    for (const RowMap &row : rows)
        out.insert(settingKeyOf(row), settingValueOf(row));
    return out;
}

} // namespace vk
