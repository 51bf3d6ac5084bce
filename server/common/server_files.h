#pragma once
// Every file and folder the server keeps or reads beside itself. The web file fallbacks refuse
// all of them whatever the letter case of the request, so a new file the server keeps is added
// here, or it could be served to anyone.

#include <string_view>

namespace varenda {

// Files, compared ignoring case, wherever they lie.
inline constexpr std::string_view kServerFiles[] = {
    "config.json",
    "office_tokens.json",
    "teachers_accounts.json",
    "supervisors_accounts.json",
    "secretariat_accounts.json",
    "data.db",
    "data.db-journal",
    "data.db-wal",
    "data.db-shm",
    "chat_data.json",
    "private_messages.json",
    "subjects_dict.json",
    "teachers_data.json",
    "supervisors_data.json",
    "sectors_data.json",
    "custom_groups_data.json",
    "important_dates.json",
    "transfers_data.json",
    "last_comparison.json",
    "compensations_data.json",
    "app_update.log",
    "DB3.rar",
    "VarendaServer",
    "VarendaServer.exe",
    "VarendaServer.tmp",
    "VarendaServer_.exe",
    "VarendaUpdater.exe",
    "VarendaUpdater.log",
    "VarendaServerService.log",
    "VarendaServer.exe.old",
    "VarendaServer.tmp.manifest",
    "cloudflared.exe",
};

// Folders whose whole content is private: a request naming one of them at any depth is refused.
inline constexpr std::string_view kServerFolders[] = {
    "chat_attachments",
    "mailbox_attachments",
    // The backup archives: every file and account of the school in one download.
    "backups",
};

// Name parts of files the server writes on the way or keeps aside: "x.tmp3", "x.bad-20260101",
// a restore's "x.tmp-restore" and "x.tmp-previous", and backup archives wherever they are copied
// ("varenda-backup-20261214-130000-daily.zip"). Lower case: names are compared lower-cased.
inline constexpr std::string_view kServerFileMarks[] = {".tmp", ".bad-", "varenda-backup-"};

}  // namespace varenda
