#pragma once
// The remote-access tunnel: the server runs Cloudflare's tunnel client (cloudflared) as a hidden
// child, either as a quick tunnel (a temporary public name the client prints) or as a named
// tunnel run with the school's token, reads the client's output on a thread of its own and
// reports what it recognises there: whether the tunnel is up and its public address.
//
// Thread safety: every operation may be called from any thread. FLock guards the record, the
// child and the reader thread; a start releases it while it waits for the tunnel, so status
// reads answer during a start. Each start has a generation number: the reader of an earlier
// start, or a start that a later start or a stop overtook, changes nothing any more. The
// listener is called outside FLock, one call at a time (FListenerLock), with the latest state.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/datetime.h"
#include "tunnel/tunnel_output.h"

namespace varenda {
class TClock;
}

namespace varenda::platform {
class TChildProcess;
class TPipeReader;
}  // namespace varenda::platform

namespace varenda::tunnel {

enum class TTunnelStatus { Stopped, Starting, Connected, Error };
enum class TTunnelMode { Quick, Custom };

struct TTunnelInfo {
  bool Available = false;  // the client program was found
  TTunnelStatus Status = TTunnelStatus::Stopped;
  // "stopped", "starting", "connected", "error", "timeout" or "disconnected"
  std::string StatusStr = "stopped";
  std::string PublicUrl;
  std::uint32_t Port = 0;
  std::string LastError;
  TDateTime StartedAt;
  TTunnelMode Mode = TTunnelMode::Quick;
  std::string ModeStr;       // "quick" or "custom" once a start has been asked for
  std::string CustomDomain;  // as given
  std::string CustomToken;   // as given
};

// Where the client program is; a test gives its own.
using TProgramFinder = std::function<std::filesystem::path()>;

// The client beside the server's executable, else where the system finds programs (the current
// folder on Windows, PATH elsewhere); the path beside the executable when found nowhere.
std::filesystem::path FindCloudflared();

class TTunnelManager {
 public:
  explicit TTunnelManager(const TClock& clock, TProgramFinder findProgram = FindCloudflared);
  // Stops the tunnel and waits for the reader thread.
  ~TTunnelManager();
  TTunnelManager(const TTunnelManager&) = delete;
  TTunnelManager& operator=(const TTunnelManager&) = delete;

  // Starts the client in quick mode (forwarding to 127.0.0.1:port) or in custom mode (with the
  // token) and waits up to waitSeconds for the tunnel. True when it is connected. A connected
  // tunnel of the same mode is kept as it is.
  bool StartTunnel(std::uint32_t port, bool custom, const std::string& customDomain,
                   int waitSeconds, const std::string& token);
  // Ends the client, if any; always true.
  bool StopTunnel();
  // A copy of the record, after noticing a client that has ended.
  TTunnelInfo GetTunnelInfo();
  bool IsCloudflaredAvailable() const;

  // Told the record whenever its status or public address changes, on the thread that changed
  // it. It must not call the manager back.
  void SetListener(std::function<void(const TTunnelInfo&)> listener);

 private:
  // What a stop takes away from the record, to be ended outside FLock.
  struct TRetired {
    std::unique_ptr<platform::TChildProcess> Process;
    std::thread Reader;
  };

  TRetired DetachLocked();
  static void Retire(TRetired retired);
  void SetErrorLocked(const std::string& statusStr, const std::string& message);
  bool LaunchLocked(std::uint64_t generation, std::uint32_t port, TTunnelMode mode,
                    const std::string& customDomain, const std::string& token,
                    std::string& customUrl);
  void ReadOutput(std::uint64_t generation, platform::TPipeReader output, TTunnelMode mode,
                  std::string customUrl);
  bool RecogniseOutput(std::uint64_t generation, TTunnelMode mode, const std::string& customUrl,
                       const std::string& text);
  void Publish();

  const TClock& FClock;
  const TProgramFinder FFindProgram;

  std::mutex FLock;
  std::condition_variable FChanged;  // a state change or a new generation, under FLock
  TTunnelInfo FInfo;                 // guarded by FLock
  std::uint64_t FGeneration = 0;     // guarded by FLock
  std::unique_ptr<platform::TChildProcess> FProcess;  // guarded by FLock
  std::thread FReader;                                // guarded by FLock

  std::mutex FListenerLock;
  std::function<void(const TTunnelInfo&)> FListener;        // guarded by FListenerLock
  TTunnelStatus FPublishedStatus = TTunnelStatus::Stopped;  // guarded by FListenerLock
  std::string FPublishedUrl;                                // guarded by FListenerLock
};

}  // namespace varenda::tunnel
