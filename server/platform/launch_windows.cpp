/*
 * Starts a program through the shell, which offers the "runas" verb, and does not wait for it to
 * end. The arguments travel as one string, so LaunchProgram quotes each with QuoteArgument and
 * joins them with spaces.
 */
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/launch.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

// One argument as the C runtime reads it back: quoted, with quotes and the backslashes before
// them escaped.
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and a quote, while those in C:\dir stay single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

bool LaunchProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   bool elevated, std::string& error) {
  std::wstring parameters;
  for (const std::string& arg : args) {
    if (!parameters.empty())
      parameters += L' ';
    parameters += QuoteArgument(WideFromUtf8(arg));
  }
  // info holds only pointers, so this string and parameters must live until the call returns.
  const std::wstring folder = program.parent_path().native();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOASYNC finishes the launch before the call returns, so the calling thread may end right
  // after; NO_UI suppresses error boxes, leaving error to tell the caller.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = elevated ? L"runas" : L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    error = LastErrorText();
    return false;
  }
  return true;
}

}  // namespace varenda::platform
