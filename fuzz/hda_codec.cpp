// An HD Audio codec's answers, taken from the input four bytes a verb
// (where the input ends, the codec falls silent), through the search for
// its output paths and their start. Whatever it says, the search must end
// soon and give only paths that hold together: a pin first, at most as
// many widgets as a path keeps, none of them twice.
#include <stdint.h>
#include <string.h>

#include "fuzz/fuzz.h"
#include "kernel/sound/hda_codec.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr int PATHS = 16;

struct input_codec {
    krn_hda_link link;
    const uint8_t *data;
    size_t size, used;
};

bool answer(krn_hda_link *link, uint32_t, uint32_t *response)
{
    auto *codec = reinterpret_cast<input_codec *>(link);
    if (codec->used + sizeof *response > codec->size)
        return false;
    memcpy(response, codec->data + codec->used, sizeof *response);
    codec->used += sizeof *response;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    reset_machine();
    input_codec codec = {{answer}, data, size, 0};
    krn_hda_path paths[PATHS];
    int count = 0;
    const char *problem = krn_hda_codec_find_paths(&codec.link, 0, paths, PATHS, &count);
    FUZZ_CHECK(count >= 0 && count <= PATHS, "%d paths", count);
    FUZZ_CHECK(problem || count > 0, "no paths, and no reason why");
    for (int p = 0; p < count; p++) {
        const krn_hda_path &path = paths[p];
        FUZZ_CHECK(path.codec == 0 && path.kind < KRN_HDA_PIN_KINDS, "path %d: codec %u, kind %u",
                   p, path.codec, path.kind);
        FUZZ_CHECK(path.length >= 2 && path.length <= KRN_HDA_PATH_NODES, "path %d: %u widgets", p,
                   path.length);
        for (int i = 0; i < path.length; i++)
            for (int j = 0; j < i; j++)
                FUZZ_CHECK(path.nodes[i] != path.nodes[j], "path %d: widget %02x twice", p,
                           path.nodes[i]);
    }
    krn_hda_codec_start(&codec.link, paths, count, 1, 0x0011);
    return 0;
}
