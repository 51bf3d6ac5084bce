#pragma once
// What the office sees of the server: balloons from the tray and message boxes. The Windows
// tray application shows them; a headless host writes balloons to the log and answers
// questions itself.

#include <memory>
#include <optional>
#include <string>

namespace varenda::platform {

enum class TBalloonKind { Info, Warning, Error };

class TUiPort {
 public:
  virtual ~TUiPort() = default;
  virtual void ShowBalloon(const std::string& title, const std::string& text, TBalloonKind kind) = 0;
  virtual void SetTrayHint(const std::string& hint) = 0;
  // Yes/no question; answers defaultAnswer when nobody can be asked.
  virtual bool AskYesNo(const std::string& title, const std::string& text, bool defaultAnswer) = 0;
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // Asks for a folder; nullopt when cancelled or when nobody can be asked.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
};

// The console host: balloons and messages as timestamped lines on stderr; questions are asked
// on the terminal when one is attached, else answered with the default.
std::unique_ptr<TUiPort> CreateConsoleUiPort();

}  // namespace varenda::platform
