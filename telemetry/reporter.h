#pragma once
// Reporters hand event records to their uploader's worker, which sends each one as a single
// datagram to the telemetry collector. Nothing comes back: no acknowledgement, no retry.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/udp_socket.h"
#include "telemetry/report_data.h"
#include "telemetry/uploader.h"

namespace tn_reporter {

inline constexpr uint16_t kCollectorPort = 39600;

enum : int32_t {
    kInitOk = 0,
    kInitUnknownTransport = 1,
    kInitSocketLayerFailed = 2,
    kInitSocketFailed = 3,
};

enum : int32_t { kTransportUdp = 1, kTransportTcp = 2 };

class Reporter {
  public:
    Reporter(std::unique_ptr<Uploader> uploader, uint16_t port, std::string host);
    virtual ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    virtual void SetUserValue(int32_t value) { userValue_ = value; }
    // Opens the socket for the transport and resolves the host; the result lands in Error().
    virtual void Init(int32_t transport);
    // Take effect at the next Init.
    virtual void SetHost(const std::string& host) { host_ = host; }
    virtual void SetPort(uint16_t port) { port_ = port; }
    virtual void Open() = 0;
    virtual void Close() = 0;

    // Starts the worker when Init succeeded; otherwise the reporter stays silent.
    void StartUploader();
    // Queues the record for the worker and returns; the maps are copied.
    void Report(const IntegerMembers& integers, const StringMembers& strings);

    int32_t Error() const { return error_; }
    uint16_t Port() const { return port_; }
    const std::string& Host() const { return host_; }
    const platform::Ipv4SocketAddress& Destination() const { return destination_; }

  protected:
    int32_t userValue_ = 0;
    int32_t error_ = kInitOk;
    uint16_t port_;
    platform::SocketHandle socket_ = platform::kInvalidSocket;
    platform::Ipv4SocketAddress destination_;
    std::string host_;
    std::unique_ptr<Uploader> uploader_;
    // Whether the socket layer was started and still needs its release.
    bool socketLayerStarted_ = false;
};

class UdpReporter : public Reporter, public SimpleUploader::Helper {
  public:
    // The collector host is the configured one.
    explicit UdpReporter(uint16_t port);
    UdpReporter(uint16_t port, const std::string& host);
    ~UdpReporter() override;

    void Open() override { Init(kTransportUdp); }
    void Close() override;
    void Send(const std::string& json) override;
};

}  // namespace tn_reporter
