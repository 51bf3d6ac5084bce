/*
 * Runs a program as a hidden child process whose output and errors arrive through one pipe. Start
 * builds the command line, the environment block and the list of inheritable handles, and stores
 * the process handle and the pipe's read end only after CreateProcessW succeeds. IsRunning and
 * Terminate later close the process handle through Release, while the pipe stays open for reading.
 * FindProgram looks for the program on disk before that.
 */
#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

// Upper limit on how long Terminate, and so the destructor, blocks waiting for the child to end.
constexpr DWORD kTerminateWaitMs = 1500;

HANDLE AsHandle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}
std::intptr_t FromHandle(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// Closes its handle when it goes out of scope, which cleans up every early return in Start. Null
// and INVALID_HANDLE_VALUE both count as empty, because CreateFileW reports failure with the
// second.
class THandleOwner {
 public:
  THandleOwner() = default;
  explicit THandleOwner(HANDLE handle) : FHandle(handle) {}
  ~THandleOwner() { Reset(); }
  THandleOwner(const THandleOwner&) = delete;
  THandleOwner& operator=(const THandleOwner&) = delete;

  HANDLE Get() const { return FHandle; }
  // Lets CreatePipe write the handle straight in. A handle already held would be overwritten
  // without being closed, so the owner must be empty.
  HANDLE* Out() { return &FHandle; }
  HANDLE Release() { return std::exchange(FHandle, nullptr); }
  void Reset() {
    if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE)
      CloseHandle(FHandle);
    FHandle = nullptr;
  }

 private:
  HANDLE FHandle = nullptr;
};

// One argument as the C runtime's command-line parser will read it back: quoted when it holds a
// blank or a quote or is empty, backslashes doubled only where they precede a quote.
void AppendArgument(std::wstring& line, const std::wstring& argument) {
  line.push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  // Backslashes are held back until the next character shows whether they stand before a quote.
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash and the
    // third escapes the quote.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

std::wstring EntryName(std::wstring_view entry) {
  // Entries such as "=C:=C:\folder" start with the sign that ends other names.
  const size_t sign = entry.find(L'=', 1);
  // PATH=C:\bin gives PATH. With no further sign find returns npos and the whole entry is the
  // name.
  return std::wstring(entry.substr(0, sign));
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The server's environment with the given variables put in, as the block CreateProcessW takes:
// entries sorted by name ignoring case, each ended by a zero, the block by one more.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> added;
  std::vector<std::wstring> addedNames;
  for (const auto& [name, value] : extra) {
    addedNames.push_back(WideFromUtf8(name));
    added.push_back(addedNames.back() + L"=" + WideFromUtf8(value));
  }
  std::vector<std::wstring> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    // Each entry ends with a zero and an empty entry ends the block, so the step is the entry's
    // length plus one.
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring name = EntryName(entry);
      const bool replaced = std::any_of(addedNames.begin(), addedNames.end(),
                                        [&](const std::wstring& n) { return SameName(n, name); });
      if (!replaced)
        entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(strings);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  // Only names are compared. Comparing whole entries would put A1=x before A=x, because the digit
  // 1 sorts below the equals sign.
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring left = EntryName(a);
        const std::wstring right = EntryName(b);
        return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                    static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// The list of handles the child may inherit; every other inheritable handle of the server stays
// behind.
class THandleList {
 public:
  THandleList() = default;
  ~THandleList() {
    if (FReady)
      DeleteProcThreadAttributeList(List());
  }
  THandleList(const THandleList&) = delete;
  THandleList& operator=(const THandleList&) = delete;

  bool Set(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    // This call is meant to fail: with no buffer it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    FStorage.resize(size);
    if (!InitializeProcThreadAttributeList(List(), 1, 0, &size))
      return false;
    // Set before the update, so the destructor also frees a list whose update failed, but never
    // one that was not initialised.
    FReady = true;
    // The list keeps a pointer to the handles, so the caller's array must outlive it. Start
    // declares its array before the list for that order of destruction.
    return UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                     count * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST List() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FStorage.data());
  }

 private:
  std::vector<char> FStorage;
  bool FReady = false;
};

}  // namespace

void TPipeReader::Close() {
  if (FHandle != kNone)
    CloseHandle(AsHandle(FHandle));
  FHandle = kNone;
}

// Blocks until there is output. Zero means the end, a failed read, a closed reader or a zero size,
// and the caller cannot tell these apart.
size_t TPipeReader::Read(char* buffer, size_t size) {
  if (FHandle == kNone || size == 0)
    return 0;
  // ReadFile takes a 32-bit size; without the limit a request of exactly 4 GiB would turn into 0.
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(AsHandle(FHandle), buffer, wanted, &count, nullptr))
      return 0;  // ERROR_BROKEN_PIPE once every writer has gone
    // A writer's empty write reads as nothing; the output has not ended.
    if (count > 0)
      return count;
  }
}

TChildProcess::~TChildProcess() {
  Terminate();
}

bool TChildProcess::Start(const TChildStart& start, TChildStartFailure& failure) {
  failure = {};
  // Starting over a held child would overwrite FProcess and lose its handle.
  if (HasChild()) {
    failure.Code = ERROR_BUSY;
    return false;
  }
  THandleOwner readEnd;
  THandleOwner writeEnd;
  // Made uninheritable, and only the write end turned inheritable afterwards: the read end must
  // never reach the child, or the output would not end when the child does.
  if (!CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0) ||
      !SetHandleInformation(writeEnd.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    failure = {true, static_cast<int>(GetLastError())};
    return false;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The child's standard input is the null device, so a read there ends at once instead of
  // waiting.
  THandleOwner nullInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr));
  if (nullInput.Get() == INVALID_HANDLE_VALUE) {
    failure.Code = static_cast<int>(GetLastError());
    return false;
  }
  HANDLE inherited[] = {writeEnd.Get(), nullInput.Get()};
  THandleList handleList;
  if (!handleList.Set(inherited, 2)) {
    failure.Code = static_cast<int>(GetLastError());
    return false;
  }

  STARTUPINFOEXW startup{};
  // The size must be that of the extended structure, because the creation flags announce an
  // attribute list.
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = nullInput.Get();
  startup.StartupInfo.hStdOutput = writeEnd.Get();
  startup.StartupInfo.hStdError = writeEnd.Get();
  startup.lpAttributeList = handleList.List();

  const std::wstring program = start.Program.wstring();
  const std::wstring folder = start.Program.parent_path().wstring();
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const std::string& argument : start.Arguments)
    AppendArgument(commandLine, WideFromUtf8(argument));
  std::wstring environment = EnvironmentBlock(start.Environment);

  PROCESS_INFORMATION info{};
  // Inheritance must be on for the handle list to work; the list then narrows it to two handles.
  // The command line is passed as a writable buffer because CreateProcessW may change it.
  const BOOL started = CreateProcessW(
      program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
      environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
  if (!started) {
    failure.Code = static_cast<int>(GetLastError());
    return false;
  }
  CloseHandle(info.hThread);
  FProcess = FromHandle(info.hProcess);
  FId = info.dwProcessId;
  // The server's own write end closes when this function returns, which lets Read see the end once
  // the child's copies are gone.
  FOutput = TPipeReader(FromHandle(readEnd.Release()));
  return true;
}

bool TChildProcess::IsRunning() {
  if (!HasChild())
    return false;
  // A zero timeout only polls. Any other result closes the process handle, so this query also
  // changes the object's state.
  if (WaitForSingleObject(AsHandle(FProcess), 0) == WAIT_TIMEOUT)
    return true;
  Release();
  return false;
}

void TChildProcess::Terminate() {
  if (!HasChild())
    return;
  TerminateProcess(AsHandle(FProcess), 0);
  // TerminateProcess returns before the process is gone, hence the wait.
  WaitForSingleObject(AsHandle(FProcess), kTerminateWaitMs);
  Release();
}

void TChildProcess::Release() {
  if (FProcess != -1)
    CloseHandle(AsHandle(FProcess));
  FProcess = -1;
}

std::string ProgramFileName(std::string_view baseName) {
  return std::string(baseName) + ".exe";
}

// The executable's folder comes before the current one. When neither holds the file the first path
// is returned anyway, so a result does not prove that the program exists.
std::filesystem::path FindProgram(std::string_view baseName) {
  const std::filesystem::path name = WideFromUtf8(ProgramFileName(baseName));
  const std::filesystem::path beside = ExecutableDir() / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec))
    return beside;
  const std::filesystem::path current = std::filesystem::absolute(name, ec);
  if (!ec && std::filesystem::is_regular_file(current, ec))
    return current;
  return beside;
}

}  // namespace varenda::platform
