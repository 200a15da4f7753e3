// zlib's inflate names both checksums, although a raw deflate stream has neither. These two keep their
// code and tables, a sixth of the loader, out of the file.
namespace vestrel::zimg {

extern "C" {

[[noreturn]] void crc32()
{
    __builtin_trap();
}

[[noreturn]] void adler32()
{
    __builtin_trap();
}

} // extern "C"

} // namespace vestrel::zimg
