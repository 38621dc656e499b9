/*
 * Ties together the backend's loop, the resource providers and the process-wide instance pointer.
 * The constructor publishes the instance and gives the window registry a way to wake the loop, and
 * the destructor takes both back. Look-ups go through the providers in turn until one answers.
 */
#include "toolkit/host/ui_application.h"

#include "toolkit/host/window_registry.h"

namespace toolkit {
namespace {
CUiApplication* g_instance = nullptr;
}

CUiApplication::CUiApplication(std::unique_ptr<IBackend> backend)
    : backend_(std::move(backend)), decoder_(CreateImageDecoder("imgdecoder-png")) {
    g_instance = this;
    IBackend* b = backend_.get();
    CWindowRegistry::Instance().SetWaker([b] { b->Wake(); });
}

CUiApplication::~CUiApplication() {
    // The waker holds a bare pointer to the backend, so it must be gone before backend_ is
    // destroyed.
    CWindowRegistry::Instance().SetWaker(nullptr);
    if (g_instance == this) g_instance = nullptr;
}

CUiApplication* CUiApplication::Instance() {
    return g_instance;
}

bool CUiApplication::AddResourceProvider(std::shared_ptr<const CResourceProvider> provider,
                                         std::string_view uidefReference) {
    if (!provider) return false;
    // Added before its definition is read, so the definition can refer to resources of its own
    // provider. It stays in the list even if that load fails.
    providers_.push_back(provider);
    if (uidefReference.empty()) return true;
    auto uidef = provider->Find(uidefReference);
    if (!uidef) return false;
    std::string error;
    return definition_.Load(
        *uidef, [this](std::string_view ref) { return FindResource(ref); }, error);
}

std::optional<std::string_view> CUiApplication::FindResource(std::string_view reference) const {
    for (const auto& p : providers_)
        if (auto found = p->Find(reference)) return found;
    return std::nullopt;
}

std::vector<const EmbeddedResource*> CUiApplication::FindResourceVariants(
    std::string_view reference) const {
    for (const auto& p : providers_) {
        auto found = p->FindVariants(reference);
        // The first provider with variants answers alone; lists are not merged.
        if (!found.empty()) return found;
    }
    return {};
}

int CUiApplication::Run() {
    return backend_->Run();
}

void CUiApplication::Quit(int code) {
    backend_->Quit(code);
}

}  // namespace toolkit
