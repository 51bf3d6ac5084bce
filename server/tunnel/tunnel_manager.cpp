/*
 * Runs the tunnel client as a child process and turns what it prints into a shared record of
 * status and public address. StartTunnel retires the earlier client, launches a new one and sleeps
 * on FChanged, while the reader thread passes the output through RecogniseOutput and wakes it by
 * changing the record. A stop or a later start overtakes a waiting start by raising FGeneration.
 * Two orders must hold: FListenerLock is taken before FLock, so Publish is called only with FLock
 * released, and a reader is joined only with FLock released, because it may need that lock to
 * finish.
 */
#include "tunnel/tunnel_manager.h"

#include <chrono>

#include "common/clock.h"
#include "common/files.h"
#include "common/text.h"
#include "platform/child_process.h"

namespace varenda::tunnel {
namespace {

constexpr std::string_view kProgramBaseName = "cloudflared";
// One read of the client's output; the client writes log lines, far shorter.
constexpr size_t kReadSize = 2047;
constexpr size_t kEndMessageLength = 250;

// These texts end up in TTunnelInfo::LastError.
constexpr const char* kTokenRequired = "رمز النفق (Tunnel Token) مطلوب لتشغيل الخدمة المخصصة.";
constexpr const char* kTokenRefused = "رمز النفق (Token) غير صالح أو منتهي الصلاحية.";
constexpr const char* kTimedOut = "Délai d'attente dépassé pour la création du tunnel Cloudflare.";
constexpr const char* kDisconnected = "Le tunnel Cloudflare a été déconnecté.";
constexpr const char* kPipeFailed = "Échec de création du tube de communication (Pipe).";
constexpr const char* kEndedSilently =
    "توقف تطبيق cloudflared بشكل غير متوقع. يرجى التحقق من صحة كود التوكن أو اتصال الإنترنت.";

// The address a custom tunnel is reached at: the host name as given, https unless the school
// wrote a scheme itself.
std::string CustomUrl(const std::string& customDomain) {
  std::string domain = Trim(customDomain);
  if (domain.empty())
    return domain;
  const std::string lower = ToLowerAscii(domain);
  if (StartsWith(lower, "http://") || StartsWith(lower, "https://"))
    return domain;
  return "https://" + domain;
}

const char* StatusName(TTunnelStatus status) {
  switch (status) {
    case TTunnelStatus::Stopped:
      return "stopped";
    case TTunnelStatus::Starting:
      return "starting";
    case TTunnelStatus::Connected:
      return "connected";
    case TTunnelStatus::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators. The strings "timeout" and "disconnected" do
  // not come from here but from the callers of SetErrorLocked.
  return "error";
}

}  // namespace

std::filesystem::path FindCloudflared() {
  return platform::FindProgram(kProgramBaseName);
}

TTunnelManager::TTunnelManager(const TClock& clock, TProgramFinder findProgram)
    : FClock(clock), FFindProgram(std::move(findProgram)) {
  FInfo.Available = FileExists(FFindProgram());
}

TTunnelManager::~TTunnelManager() {
  // The reader uses this object's members, so it must be joined before they are destroyed. This
  // can still call the listener, so whatever the listener refers to must outlive the manager.
  StopTunnel();
}

// Takes no lock and leaves the record alone. The finder can therefore run on several threads at
// once, and since other methods call it under FLock, it must not call an operation that takes
// FLock.
bool TTunnelManager::IsCloudflaredAvailable() const {
  return FileExists(FFindProgram());
}

// Waits for a listener call in progress, so the old listener is not called once this returns. The
// new one hears nothing until the next change, because Publish compares with the last published
// state.
void TTunnelManager::SetListener(std::function<void(const TTunnelInfo&)> listener) {
  std::lock_guard listenerLock(FListenerLock);
  FListener = std::move(listener);
}

bool TTunnelManager::StartTunnel(std::uint32_t port, bool custom, const std::string& customDomain,
                                 int waitSeconds, const std::string& token) {
  const TTunnelMode mode = custom ? TTunnelMode::Custom : TTunnelMode::Quick;
  std::unique_lock lock(FLock);
  // Port, domain and token are not compared: changing only those needs a StopTunnel first.
  if (FInfo.Status == TTunnelStatus::Connected && !FInfo.PublicUrl.empty() && FInfo.Mode == mode)
    return true;

  // The client of an earlier start ends before this one's begins: two clients would hold two
  // tunnels, and the earlier one's output could name the wrong address.
  const std::uint64_t generation = ++FGeneration;
  TRetired earlier = DetachLocked();
  lock.unlock();
  // The ending reader may be waiting for FLock, so joining it with the lock held would deadlock.
  // Other calls can get in meanwhile, hence the generation check afterwards.
  Retire(std::move(earlier));
  Publish();
  lock.lock();
  if (FGeneration != generation)
    return false;  // a later start or a stop came meanwhile and decides the state

  std::string customUrl;
  const bool launched = LaunchLocked(generation, port, mode, customDomain, token, customUrl);
  lock.unlock();
  Publish();
  if (!launched)
    return false;

  lock.lock();
  // The wait ends early on success, on an error, or when another start or a stop raises the
  // generation. In the last case the record belongs to that call and is not touched here.
  FChanged.wait_for(lock, std::chrono::seconds(waitSeconds), [&] {
    return FGeneration != generation || FInfo.Status != TTunnelStatus::Starting;
  });
  if (FGeneration != generation)
    return false;
  bool connected = false;
  if (FInfo.Status == TTunnelStatus::Connected && !FInfo.PublicUrl.empty()) {
    connected = true;
  } else if (mode == TTunnelMode::Custom && FInfo.Status != TTunnelStatus::Error &&
             FProcess != nullptr && FProcess->IsRunning()) {
    // A named tunnel whose client still runs is taken as up, even when its log said nothing
    // recognisable in time. Not once its output has ended: the client is then exiting, though
    // the system may not have finished ending it yet.
    FInfo.Status = TTunnelStatus::Connected;
    FInfo.StatusStr = StatusName(FInfo.Status);
    if (FInfo.PublicUrl.empty())
      FInfo.PublicUrl = customUrl;
    connected = true;
  } else if (FInfo.Status == TTunnelStatus::Starting) {
    // The client is left running. If it prints its address later, the generation still matches and
    // RecogniseOutput moves the record from the timeout to connected.
    SetErrorLocked("timeout", kTimedOut);
  } else {
    connected = FInfo.Status == TTunnelStatus::Connected;
  }
  lock.unlock();
  Publish();
  return connected;
}

bool TTunnelManager::LaunchLocked(std::uint64_t generation, std::uint32_t port, TTunnelMode mode,
                                  const std::string& customDomain, const std::string& token,
                                  std::string& customUrl) {
  const std::filesystem::path program = FFindProgram();
  if (!FileExists(program)) {
    FInfo.Available = false;
    SetErrorLocked("error", "Fichier " + platform::ProgramFileName(kProgramBaseName) +
                                " introuvable dans: " + PathToUtf8(program));
    return false;
  }
  FInfo.Available = true;
  FInfo.Port = port;
  FInfo.Status = TTunnelStatus::Starting;
  FInfo.StatusStr = StatusName(FInfo.Status);
  FInfo.Mode = mode;
  FInfo.ModeStr = mode == TTunnelMode::Custom ? "custom" : "quick";
  FInfo.CustomDomain = customDomain;
  FInfo.CustomToken = token;
  FInfo.LastError.clear();
  FInfo.StartedAt = FClock.Now();

  platform::TChildStart start;
  start.Program = program;
  if (mode == TTunnelMode::Custom) {
    customUrl = CustomUrl(customDomain);
    // A named tunnel's address comes from the caller, not from the output, so it is in the record
    // while the status is still starting. Readers must look at the status too.
    FInfo.PublicUrl = customUrl;
    const std::string trimmedToken = Trim(token);
    if (trimmedToken.empty()) {
      SetErrorLocked("error", kTokenRequired);
      return false;
    }
    // The client reads its token from the environment, which other users of the machine cannot
    // see, unlike a command line.
    start.Arguments = {"tunnel", "--no-autoupdate", "run"};
    start.Environment = {{"TUNNEL_TOKEN", trimmedToken}};
  } else {
    FInfo.PublicUrl.clear();
    start.Arguments = {"tunnel", "--url", "http://127.0.0.1:" + std::to_string(port),
                       "--no-autoupdate"};
  }

  auto process = std::make_unique<platform::TChildProcess>();
  platform::TChildStartFailure failure;
  if (!process->Start(start, failure)) {
    SetErrorLocked("error", failure.AtPipe ? std::string(kPipeFailed)
                                           : "Impossible de lancer " +
                                                 platform::ProgramFileName(kProgramBaseName) +
                                                 " (Code: " + std::to_string(failure.Code) + ")");
    return false;
  }
  // The reader owns the output end, so FProcess can be reset while a read is going on.
  platform::TPipeReader output = process->TakeOutput();
  FProcess = std::move(process);
  // FReader must not be joinable here, since assigning to a joinable std::thread ends the program.
  // DetachLocked emptied it, and the unchanged generation proves that no other start filled it
  // since. The new thread cannot change the record until the caller releases FLock.
  FReader = std::thread(&TTunnelManager::ReadOutput, this, generation, std::move(output), mode,
                        customUrl);
  FChanged.notify_all();
  return true;
}

bool TTunnelManager::StopTunnel() {
  std::unique_lock lock(FLock);
  // Raised even when no client runs, so that a start still retiring its predecessor gives up
  // before launching.
  ++FGeneration;
  TRetired retired = DetachLocked();
  lock.unlock();
  Retire(std::move(retired));
  Publish();
  return true;
}

TTunnelManager::TRetired TTunnelManager::DetachLocked() {
  TRetired retired{std::move(FProcess), std::move(FReader)};
  FProcess.reset();
  FInfo.Status = TTunnelStatus::Stopped;
  FInfo.StatusStr = StatusName(FInfo.Status);
  FInfo.PublicUrl.clear();
  FInfo.LastError.clear();
  FChanged.notify_all();
  return retired;
}

// Killing the client ends its output, so the reader's read returns and the thread can be joined.
void TTunnelManager::Retire(TRetired retired) {
  if (retired.Process != nullptr)
    retired.Process->Terminate();
  if (retired.Reader.joinable())
    retired.Reader.join();
}

TTunnelInfo TTunnelManager::GetTunnelInfo() {
  bool disconnected = false;
  TTunnelInfo copy;
  {
    std::lock_guard lock(FLock);
    FInfo.Available = FileExists(FFindProgram());
    // Only a connected tunnel becomes disconnected here. During a start the status is left to
    // ReadOutput, which knows what the client said last. The reader thread stays in FReader until
    // the next start or stop joins it.
    if (FProcess != nullptr && !FProcess->IsRunning()) {
      FProcess.reset();
      if (FInfo.Status == TTunnelStatus::Connected) {
        SetErrorLocked("disconnected", kDisconnected);
        FInfo.PublicUrl.clear();
        disconnected = true;
      }
    }
    copy = FInfo;
  }
  if (disconnected)
    Publish();
  return copy;
}

void TTunnelManager::SetErrorLocked(const std::string& statusStr, const std::string& message) {
  FInfo.Status = TTunnelStatus::Error;
  FInfo.StatusStr = statusStr;
  FInfo.LastError = message;
  FChanged.notify_all();
}

void TTunnelManager::ReadOutput(std::uint64_t generation, platform::TPipeReader output,
                                TTunnelMode mode, std::string customUrl) {
  TTunnelOutput text;
  char buffer[kReadSize];
  for (;;) {
    const size_t count = output.Read(buffer, sizeof buffer);
    if (count == 0)
      break;
    text.Append(std::string_view(buffer, count));
    // The whole kept text is searched after each read, so a phrase split between two reads is
    // found once its second half arrives.
    if (RecogniseOutput(generation, mode, customUrl, text.Text()))
      Publish();
  }
  text.Finish();

  bool changed = false;
  {
    std::lock_guard lock(FLock);
    // A client that ends after connecting is left to GetTunnelInfo, and one that already timed out
    // keeps that error.
    if (generation == FGeneration && FInfo.Status == TTunnelStatus::Starting) {
      const std::string said = Utf8Substr(Trim(text.Text()), 0, kEndMessageLength);
      // The refused-token message noted by RecogniseOutput comes first, then the start of the
      // client's own output, then a fixed text when it printed nothing.
      const std::string message = !FInfo.LastError.empty() ? FInfo.LastError
                                  : !said.empty()          ? said
                                                           : kEndedSilently;
      SetErrorLocked("error", message);
      changed = true;
    }
  }
  if (changed)
    Publish();
}

bool TTunnelManager::RecogniseOutput(std::uint64_t generation, TTunnelMode mode,
                                     const std::string& customUrl, const std::string& text) {
  if (mode == TTunnelMode::Custom) {
    if (ShowsTunnelConnection(text)) {
      std::lock_guard lock(FLock);
      if (generation != FGeneration || FInfo.Status == TTunnelStatus::Connected)
        return false;
      FInfo.Status = TTunnelStatus::Connected;
      FInfo.StatusStr = StatusName(FInfo.Status);
      if (FInfo.PublicUrl.empty())
        FInfo.PublicUrl = customUrl;
      FInfo.LastError.clear();
      FChanged.notify_all();
      return true;
    }
    if (ShowsRefusedToken(text)) {
      std::lock_guard lock(FLock);
      // Only the reason is noted, and the status stays as it is. ReadOutput reports the reason if
      // the client ends while still starting.
      if (generation == FGeneration)
        FInfo.LastError = kTokenRefused;
    }
    return false;
  }

  const std::string url = ExtractQuickTunnelUrl(text);
  if (url.empty())
    return false;
  std::lock_guard lock(FLock);
  if (generation != FGeneration ||
      (FInfo.Status == TTunnelStatus::Connected && !FInfo.PublicUrl.empty()))
    return false;
  FInfo.PublicUrl = url;
  FInfo.Status = TTunnelStatus::Connected;
  FInfo.StatusStr = StatusName(FInfo.Status);
  FInfo.LastError.clear();
  FChanged.notify_all();
  return true;
}

// Tells the listener the state as it is now, when it differs from what it was told last. Calls
// come one at a time and each reads the state afresh, so the last call always tells the latest
// state, whatever order the changes' threads arrive in.
void TTunnelManager::Publish() {
  std::lock_guard listenerLock(FListenerLock);
  TTunnelInfo info;
  {
    std::lock_guard lock(FLock);
    info = FInfo;
  }
  // Only status and address count, so a new LastError alone is not told. On a first quick start
  // the call after detaching finds stopped and no address, as at the beginning, and stays silent;
  // the next tells starting. When the reader and StartTunnel both publish the connection, the
  // second call finds nothing new.
  if (info.Status == FPublishedStatus && info.PublicUrl == FPublishedUrl)
    return;
  FPublishedStatus = info.Status;
  FPublishedUrl = info.PublicUrl;
  if (FListener)
    FListener(info);
}

}  // namespace varenda::tunnel
