// A caption file as the image button reads and decodes it.
#include <cstdint>

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"
#include "fuzz/fuzz_file.h"
#include "platform/core/notice.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::notice::SetSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A plain button without a display has no surface, which reading a caption does not need.
    static bool ok = false;
    static CKelImageButton* button = new CKelImageButton(1, 1, 0, &ok);
    const std::string& path = fuzzing::InputFile("B00001.txt");
    if (!fuzzing::WriteInput(path, data, size)) return 0;
    const CString caption = button->ReadCaption(CString::FromUtf8(path));
    // The text is at most the bytes shown, each one at most one UTF-16 unit.
    if (caption.GetLength() > kelcontent::kShownBytes) __builtin_trap();
    (void)caption.ToUtf8();
    return 0;
}
