#pragma once
// Which room a class uses for a practical-work or laboratory session type, kept in the local
// store (td_assigned_rooms, one row per class and type).
//
// Thread safety: every operation runs under the store's lock.

#include <optional>
#include <string>

#include "common/json.h"

namespace varenda::store {
class TDataStorage;
}

namespace varenda::planning {

class TTdRoomStore {
 public:
  explicit TTdRoomStore(store::TDataStorage& storage) : FStorage(storage) {}

  // {"<class_code>_<td_type>": room_name, ...}; nothing (with the store's message) on failure.
  std::optional<Json> List(std::string& error);

  // Sets the room of the class and type, or removes the assignment when the room is empty. The
  // class code and type are not empty (the caller checks). False with the store's message.
  bool Save(const std::string& classCode, const std::string& tdType, const std::string& room,
            std::string& error);

 private:
  store::TDataStorage& FStorage;
};

}  // namespace varenda::planning
