/*
 * Reads and writes the room assignments through FStorage.Run, which is handed the SQL work as a
 * lambda and reports success as a bool, with the message in error. The lambdas capture by
 * reference, so they use the caller's strings directly.
 */
#include "planning/td_room_store.h"

#include "store/data_storage.h"

namespace varenda::planning {

using store::TStatement;
using store::TStoreSession;

std::optional<Json> TTdRoomStore::List(std::string& error) {
  Json rooms = Json::object();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        // Class "2A" with type "TD" becomes the member "2A_TD".
        TStatement& q = s.Prepare("SELECT class_code, td_type, room_name FROM td_assigned_rooms");
        while (q.Step()) rooms[q.Text(0) + "_" + q.Text(1)] = q.Text(2);
      },
      error);
  // Rows gathered before a failure are dropped, so a partial list is never returned.
  if (!ok) return std::nullopt;
  return rooms;
}

bool TTdRoomStore::Save(const std::string& classCode, const std::string& tdType,
                        const std::string& room, std::string& error) {
  return FStorage.Run(
      [&](TStoreSession& s) {
        // Deleting an assignment that does not exist matches no row and is no error.
        if (room.empty()) {
          s.Prepare("DELETE FROM td_assigned_rooms WHERE class_code = :c AND td_type = :t")
              .Bind(":c", classCode)
              .Bind(":t", tdType)
              .Execute();
          return;
        }
        // The upsert needs a unique constraint on class_code and td_type; without one the database
        // rejects the ON CONFLICT clause.
        s.Prepare(
             "INSERT INTO td_assigned_rooms (class_code, td_type, room_name, updated_at) VALUES "
             "(:c, :t, :r, CURRENT_TIMESTAMP) ON CONFLICT(class_code, td_type) DO UPDATE SET "
             "room_name = excluded.room_name, updated_at = CURRENT_TIMESTAMP")
            .Bind(":c", classCode)
            .Bind(":t", tdType)
            .Bind(":r", room)
            .Execute();
      },
      error);
}

}  // namespace varenda::planning
