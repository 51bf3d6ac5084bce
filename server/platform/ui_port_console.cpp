/*
 * Writes notices as timestamped lines on stderr and reads answers from stdin. Notices and question
 * texts go through Log, which takes FLock; the two questions then take the same lock while they
 * wait for an answer, so lines from other threads hold until the user replies. Without a terminal
 * a yes/no question gives its default and a folder question gives nothing.
 */
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "common/datetime.h"
#include "common/text.h"
#include "platform/terminal.h"
#include "platform/ui_port.h"

namespace varenda::platform {
namespace {

const char* KindLabel(TBalloonKind kind) {
  switch (kind) {
    case TBalloonKind::Info: return "info";
    case TBalloonKind::Warning: return "warning";
    case TBalloonKind::Error: return "error";
  }
  return "info";
}

class TConsoleUiPort final : public TUiPort {
 public:
  void ShowBalloon(const std::string& title, const std::string& text, TBalloonKind kind) override {
    Log(KindLabel(kind), title + ": " + text);
  }

  void SetTrayHint(const std::string& hint) override { Log("status", hint); }

  bool AskYesNo(const std::string& title, const std::string& text, bool defaultAnswer) override {
    Log("question", title + ": " + text);
    if (!StdinIsTerminal()) {
      Log("question", std::string("no terminal attached, answering ") + (defaultAnswer ? "yes" : "no"));
      return defaultAnswer;
    }
    // Taken only after Log has returned: FLock is not recursive, so logging while holding it would
    // deadlock.
    std::lock_guard lock(FLock);
    std::fprintf(stderr, "[y/n] ");
    std::string answer;
    if (!std::getline(std::cin, answer)) return defaultAnswer;
    answer = ToLowerAscii(Trim(answer));
    if (answer.empty()) return defaultAnswer;
    // Besides the Arabic word, whatever starts with y is a yes, so "Yes" lowered to "yes" passes;
    // other non-empty text is a no, whatever the default.
    return answer[0] == 'y' || answer == "نعم";
  }

  void ShowMessage(const std::string& title, const std::string& text) override {
    Log("message", title + ": " + text);
  }

  std::optional<std::string> ChooseFolder(const std::string& title) override {
    Log("question", title);
    if (!StdinIsTerminal()) return std::nullopt;
    std::lock_guard lock(FLock);
    std::fprintf(stderr, "> ");
    std::string answer;
    if (!std::getline(std::cin, answer)) return std::nullopt;
    answer = Trim(answer);
    if (answer.empty()) return std::nullopt;
    return answer;
  }

 private:
  void Log(const char* kind, const std::string& text) {
    std::lock_guard lock(FLock);
    const std::string stamp = FormatDateTime(TDateTime::Now());
    // CRLF breaks are flattened to keep one entry on one line: "a\r\nb" prints as "a | b".
    std::fprintf(stderr, "%s [%s] %s\n", stamp.c_str(), kind, ReplaceAll(text, "\r\n", " | ").c_str());
    std::fflush(stderr);
  }

  std::mutex FLock;
};

}  // namespace

std::unique_ptr<TUiPort> CreateConsoleUiPort() { return std::make_unique<TConsoleUiPort>(); }

}  // namespace varenda::platform
