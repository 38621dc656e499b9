/*
 * Opens the socket, sorts records into the uploader's queue calls and sends finished JSON to the
 * collector. A UdpReporter creates its uploader and runs Init while being constructed;
 * StartUploader then starts the worker, Report feeds it, and Send puts each text on the wire. On
 * destruction the worker must end before the socket goes.
 */
#include "telemetry/reporter.h"

#include "platform/system.h"
#include "support/settings.h"
#include "telemetry/datagram_codec.h"

namespace tn_reporter {

Reporter::Reporter(std::unique_ptr<Uploader> uploader, uint16_t port, std::string host)
    : port_(port), host_(std::move(host)), uploader_(std::move(uploader)) {}

Reporter::~Reporter() = default;

void Reporter::Init(int32_t transport) {
    if (transport != kTransportUdp && transport != kTransportTcp) {
        error_ = kInitUnknownTransport;
        return;
    }
    // A second Init replaces the socket of the first instead of leaking it.
    platform::CloseSocket(socket_);
    // The flag pairs one start of the socket layer with one stop in Close, however often Init runs
    // in between.
    if (!socketLayerStarted_) {
        if (!platform::StartSocketLayer()) {
            error_ = kInitSocketLayerFailed;
            return;
        }
        socketLayerStarted_ = true;
    }
    socket_ = platform::CreateIpv4Socket(transport == kTransportUdp ? platform::SocketKind::Datagram
                                                                    : platform::SocketKind::Stream);
    if (socket_ == platform::kInvalidSocket) {
        error_ = kInitSocketFailed;
        return;
    }
    destination_ = {};
    destination_.family = platform::kFamilyIpv4;
    // An unresolvable host is no error here: its datagrams fail when sent.
    destination_.address = platform::ResolveIpv4(host_);
    // The address structure wants the port high byte first: 39600 is 0x9AB0 and is stored as the
    // bytes 9A B0.
    destination_.port = platform::HostToNetworkPort(port_);
    error_ = kInitOk;
}

void Reporter::StartUploader() {
    if (error_ == kInitOk && uploader_) uploader_->Start();
}

void Reporter::Report(const IntegerMembers& integers, const StringMembers& strings) {
    ReportData data;
    for (const auto& [key, value] : strings) data.AddString(key, value);
    for (const auto& [key, value] : integers) data.AddInteger(key, value);
    if (!uploader_) return;
    // The enqueue call depends on which groups hold members; a record with neither is dropped
    // without queuing anything.
    const bool haveStrings = !data.Strings().empty();
    const bool haveIntegers = !data.Integers().empty();
    if (haveStrings && haveIntegers) {
        uploader_->EnqueueBoth(data.Strings(), data.Integers());
    } else if (haveStrings) {
        uploader_->EnqueueStrings(data.Strings());
    } else if (haveIntegers) {
        uploader_->EnqueueIntegers(data.Integers());
    }
}

// The setting is read once, here; changing it later does not alter the host this reporter holds.
UdpReporter::UdpReporter(uint16_t port) : UdpReporter(port, settings::CollectorHost()) {}

UdpReporter::UdpReporter(uint16_t port, const std::string& host) : Reporter(nullptr, port, host) {
    // Made here rather than in the initialiser list: the helper base must exist before a
    // pointer to it is taken.
    uploader_ = std::make_unique<SimpleUploader>(this);
    Init(kTransportUdp);
}

// uploader_ belongs to the Reporter base and is destroyed only after the Helper base it points to
// is gone, so its worker cannot be left running until then.
UdpReporter::~UdpReporter() {
    // The worker sends through this object, so it ends before the socket closes.
    if (uploader_) uploader_->StopWorker();
    Close();
}

// May be called again, as the destructor does after an explicit Close: the cleared flag prevents a
// second stop of the socket layer.
void UdpReporter::Close() {
    platform::CloseSocket(socket_);
    if (socketLayerStarted_) {
        platform::StopSocketLayer();
        socketLayerStarted_ = false;
    }
}

// The port picks the route: 39500 and 39700 send nothing, kCollectorPort gets a zlib stream, and
// any other port gets the plain JSON.
void UdpReporter::Send(const std::string& json) {
    if (port_ == 39500 || port_ == 39700) return;
    if (port_ != kCollectorPort) {
        platform::SendDatagram(socket_, json.data(), json.size(), destination_);
        return;
    }
    platform::OutputDebugText("TN_ES 上报采用zlib压缩\n");
    std::string datagram;
    // A record that fails to compress is dropped, never sent as plain text to this port.
    if (!CompressRecord(json, datagram)) return;
    if (platform::SendDatagram(socket_, datagram.data(), datagram.size(), destination_) <= 0) {
        platform::OutputDebugText("TN_ES 上报zlib数据sendto错误,err:" +
                                  std::to_string(platform::LastSocketError()) + "\n");
    }
}

}  // namespace tn_reporter
