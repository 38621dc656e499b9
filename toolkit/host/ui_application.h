#pragma once
// The toolkit's process-wide state: the backend (event loop), the resource providers with the
// UI definition, and the named control ids. One instance lives on the UI thread for the
// program's run; host windows find it through Instance().
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/base/messages.h"
#include "toolkit/host/backend.h"
#include "toolkit/markup/named_ids.h"
#include "toolkit/markup/resource_provider.h"
#include "toolkit/markup/ui_definition.h"
#include "toolkit/render/image_decoder.h"

namespace toolkit {

class CUiApplication {
  public:
    explicit CUiApplication(std::unique_ptr<IBackend> backend);
    ~CUiApplication();
    CUiApplication(const CUiApplication&) = delete;
    CUiApplication& operator=(const CUiApplication&) = delete;

    // The live application, or null.
    static CUiApplication* Instance();

    // Adds a provider; its UI definition ("uidef:xml_init") sets the default font and the
    // string, skin and colour tables. False when the definition cannot be read. An empty
    // reference adds resources only.
    bool AddResourceProvider(std::shared_ptr<const CResourceProvider> provider,
                             std::string_view uidefReference);
    // Searches the providers in the order they were added; case-insensitive "type:name".
    std::optional<std::string_view> FindResource(std::string_view reference) const;
    // All variants of a resource (the sizes of an icon group).
    std::vector<const EmbeddedResource*> FindResourceVariants(std::string_view reference) const;

    void RegisterNamedIds(std::span<const NamedId> table) { namedIds_.Register(table); }
    const CNamedIdTable& NamedIds() const { return namedIds_; }

    const CUiDefinition& Definition() const { return definition_; }
    CUiDefinition& Definition() { return definition_; }
    IBackend& Backend() { return *backend_; }

    // The picture decoder (a PNG decoder from the start); null leaves pictures undrawn.
    void SetImageDecoder(std::unique_ptr<IImageDecoder> decoder) { decoder_ = std::move(decoder); }
    const IImageDecoder* ImageDecoder() const { return decoder_.get(); }

    // Runs the loop until the application's main window is destroyed (or Quit). Returns the
    // loop's exit code.
    int Run();
    void Quit(int code);

  private:
    std::unique_ptr<IBackend> backend_;
    std::unique_ptr<IImageDecoder> decoder_;
    std::vector<std::shared_ptr<const CResourceProvider>> providers_;
    CUiDefinition definition_;
    CNamedIdTable namedIds_;
};

}  // namespace toolkit
