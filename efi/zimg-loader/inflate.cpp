// The member's header has a fixed size, so zlib is given the raw deflate stream behind it.
#include "efi/zimg-loader/inflate.h"

#include "efi/zimg-loader/console.h"

namespace vestrel::zimg {
namespace {

// Unpacks a gzip member in two steps that share one Inflater: the first sets zlib up and reads the
// unpacked size, the second writes the output and gives the working memory back. zlib's own
// allocations are cut from a single range of pages. The second step needs a successful first one,
// and the Inflater must stay at the same address in between.
constexpr size_t gzip_header_size = 10;
constexpr size_t gzip_trailer_size = 8;
constexpr size_t working_area_size = 0xa548;
constexpr int raw_deflate_window_bits = -15;

void* carve_from_working_area(void* inflater, unsigned count, unsigned element_size)
{
    MutableBytes& unused = static_cast<Inflater*>(inflater)->unused;
    // The product is formed in 64 bits and cannot wrap. Rounding keeps the next piece aligned: at
    // an alignment of 16, a request for 100 bytes takes 112.
    const u64 size = align_up(u64{count} * element_size, alignof(std::max_align_t));
    if (size > unused.size())
        return nullptr;
    return std::exchange(unused, unused.subspan(size)).data();
}

int start_stream(Inflater& inflater, Bytes gzip_member)
{
    if (gzip_member.size() < gzip_header_size + gzip_trailer_size)
        return Z_DATA_ERROR;

    z_stream& stream = inflater.stream;
    stream.next_in = gzip_member.data() + gzip_header_size;
    // The trailer is counted too, but inflate stops before it: a member of 1000 bytes gives 990
    // here.
    stream.avail_in = gzip_member.size() - gzip_header_size;
    stream.opaque = &inflater;
    stream.zalloc = carve_from_working_area;
    stream.zfree = [](void*, void*) {};
    return inflateInit2(&stream, raw_deflate_window_bits);
}

} // namespace

Result<u64> gzip_payload_init(Inflater& inflater, Bytes gzip_member)
{
    inflater.working_area = TRY(allocate_pages_below(working_area_size, no_address_limit));
    inflater.unused = inflater.working_area.bytes();
    if (const int status = start_stream(inflater, gzip_member); status != Z_OK)
        return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: failed to initialize GZIP decompressor: %d\n",
                    status);
    // These four bytes hold the unpacked size modulo 2^32. start_stream has already refused a
    // member too short to have them.
    return u64{*read_at<le32>(gzip_member.last(sizeof(le32)))};
}

Result<> gzip_payload_inflate(Inflater& inflater, MutableBytes image)
{
    inflater.stream.next_out = image.data();
    inflater.stream.avail_out = image.size();
    const int status = inflate(&inflater.stream, Z_NO_FLUSH);
    // zlib's state lives in these pages, so they go only once inflate has returned, whether or not
    // it succeeded.
    inflater.working_area = {};
    if (status != Z_STREAM_END)
        return fail(EFI_LOAD_ERROR, LEVEL_ERROR "ERROR: GZIP decompression failed with status %d\n", status);
    return {};
}

} // namespace vestrel::zimg
