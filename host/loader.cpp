/*
 * Checks a dynamic library file against this platform's executable format (PE on Windows, ELF
 * elsewhere) before handing it to the system loader, then opens it, finds symbols in it and closes
 * it. check_library_file reads the headers through FileBytes, whose bounds test refuses any part
 * past the end of the file. It sorts a refusal into one of two messages: platform, for a file of
 * the wrong kind, or cut, for a file whose parts point past its end. open_library needs a regular
 * file and a passing check before it calls LoadLibraryExA or dlopen, and the handle it returns is
 * the one find_symbol and close_library take.
 */
#include "loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>
#endif

#include "host.h"

namespace shost {

namespace {

// Reads parts of a file by offset; a part past its end fails the read.
class FileBytes {
public:
    // The stream opens as the member is built. When the size cannot be learned the stream is
    // closed, so is_open() is false and check_library_file reports "cannot read" instead of
    // checking against a size of zero.
    explicit FileBytes(const std::string& path) : in_(path, std::ios::binary)
    {
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        if (ec)
            in_.close();
    }
    bool is_open() const { return in_.is_open(); }
    uint64_t size() const { return size_; }
    // Whether bytes [offset, offset + n) lie inside the file.
    bool holds(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
    // Fails without touching the stream when the part is not inside the file. clear() resets the
    // eof and fail flags an earlier read may have left, which would otherwise make seekg and read
    // do nothing; a short read shows in gcount().
    bool read(uint64_t offset, void* out, size_t n)
    {
        if (!holds(offset, n))
            return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<size_t>(in_.gcount()) == n;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// Formats a half-open part for messages: range(64, 16) gives "bytes 64..80".
std::string range(uint64_t offset, uint64_t n)
{
    return "bytes " + std::to_string(offset) + ".." + std::to_string(offset + n);
}

#if defined(_WIN32)
#if defined(_WIN64)
using NtHeaders = IMAGE_NT_HEADERS64;
// The machine and optional-header magic of this host's own build; a DLL built for the other word
// size fails one of these checks.
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
using NtHeaders = IMAGE_NT_HEADERS32;
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif

// A DLL for this machine whose headers, sections, symbol table and
// certificates all lie inside the file.
bool check_image(FileBytes& f, std::string& platform, std::string& cut)
{
    IMAGE_DOS_HEADER dos;
    if (!f.read(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
        platform = "no DOS header";
        return false;
    }
    // e_lfanew is taken as unsigned 32 bits, so a negative value becomes a large offset that fails
    // the bounds test.
    const uint64_t nt_at = static_cast<uint32_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER head;
    // A PE header past the end counts as a cut file, while a wrong signature that is present
    // counts as a wrong platform.
    if (!f.read(nt_at, &signature, sizeof signature) ||
        !f.read(nt_at + sizeof signature, &head, sizeof head)) {
        cut = "its PE header (at byte " + std::to_string(nt_at) + ") lies past the end";
        return false;
    }
    if (signature != IMAGE_NT_SIGNATURE) {
        platform = "no PE header";
        return false;
    }
    if (head.Machine != kMachine) {
        platform = "made for machine type " + std::to_string(head.Machine) + ", this host runs " +
                   std::to_string(kMachine);
        return false;
    }
    if (!(head.Characteristics & IMAGE_FILE_DLL)) {
        platform = "a program, not a DLL";
        return false;
    }
    NtHeaders nt;
    const uint64_t optional_at = nt_at + offsetof(NtHeaders, OptionalHeader);
    // A header shorter than the structure would leave fields read later, such as the data
    // directories, outside what the file declares.
    if (head.SizeOfOptionalHeader < sizeof nt.OptionalHeader) {
        platform = "its optional header has " + std::to_string(head.SizeOfOptionalHeader) + " bytes";
        return false;
    }
    // Reads the signature, file header and optional header together into nt; only the optional
    // header's fields are used from it.
    if (!f.read(nt_at, &nt, sizeof nt)) {
        cut = "its optional header (" + range(optional_at, head.SizeOfOptionalHeader) + ") lies past the end";
        return false;
    }
    if (nt.OptionalHeader.Magic != kOptionalMagic) {
        platform = "its optional header is of another word size (magic " +
                   std::to_string(nt.OptionalHeader.Magic) + ")";
        return false;
    }
    // The section table starts after the optional header's declared size, not its sizeof, so any
    // extra optional-header bytes are stepped over; 16 sections take 16 * 40 = 640 bytes.
    const uint64_t sections_at = optional_at + head.SizeOfOptionalHeader;
    const uint64_t sections_size = uint64_t{head.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (!f.holds(0, nt.OptionalHeader.SizeOfHeaders) || !f.holds(sections_at, sections_size)) {
        cut = "its headers (" + range(0, std::max<uint64_t>(nt.OptionalHeader.SizeOfHeaders,
                                                           sections_at + sections_size)) +
              ") lie past the end";
        return false;
    }
    // A failed read here leaves both messages empty, so check_library_file reports "unreadable".
    // Only sections with raw data are bounds-checked, because a section with SizeOfRawData zero
    // takes no file bytes.
    for (WORD i = 0; i < head.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER sec;
        if (!f.read(sections_at + uint64_t{i} * sizeof sec, &sec, sizeof sec))
            return false;
        if (sec.SizeOfRawData && !f.holds(sec.PointerToRawData, sec.SizeOfRawData)) {
            // A section name fills all 8 bytes with no terminator when it is 8 long, hence the
            // ninth, zero byte.
            char name[9] = {};
            std::memcpy(name, sec.Name, 8);
            cut = "its section " + std::to_string(i) + " (" + name + ", " +
                  range(sec.PointerToRawData, sec.SizeOfRawData) + ") lies past the end";
            return false;
        }
    }
    if (head.PointerToSymbolTable) {
        // Symbol records take 18 bytes each, and the string table follows them and begins with its
        // 4-byte total size; reading that size and checking the whole table covers both.
        const uint64_t strings_at = head.PointerToSymbolTable + uint64_t{head.NumberOfSymbols} * 18;
        uint32_t strings_size = 0;
        if (!f.read(strings_at, &strings_size, sizeof strings_size) || !f.holds(strings_at, strings_size)) {
            cut = "its symbol table (" + range(head.PointerToSymbolTable, strings_at - head.PointerToSymbolTable) +
                  " and its strings) lies past the end";
            return false;
        }
    }
    const IMAGE_DATA_DIRECTORY& certificates = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    // The certificate directory holds a file offset rather than a memory address, so it is checked
    // against the file like the sections.
    if (certificates.Size && !f.holds(certificates.VirtualAddress, certificates.Size)) {
        cut = "its certificates (" + range(certificates.VirtualAddress, certificates.Size) + ") lie past the end";
        return false;
    }
    return true;
}
#else
#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
// Class and byte order of the host's own build; the library must match both.
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "the ELF machine of this platform is not known here"
#endif
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// A shared library for this machine whose headers and every part that the
// loader maps lie inside the file.
bool check_image(FileBytes& f, std::string& platform, std::string& cut)
{
    Ehdr e;
    if (!f.read(0, &e, sizeof e) || std::memcmp(e.e_ident, ELFMAG, SELFMAG) != 0) {
        platform = "no ELF header";
        return false;
    }
    if (e.e_ident[EI_CLASS] != kClass || e.e_ident[EI_DATA] != kData) {
        // The class message is built first and replaced when the byte order differs, so a file
        // wrong in both is reported by its byte order.
        platform = std::string(e.e_ident[EI_CLASS] == ELFCLASS32 ? "a 32-bit" : "a 64-bit") + " ELF file, this host is " +
                   (kClass == ELFCLASS32 ? "32-bit" : "64-bit");
        if (e.e_ident[EI_DATA] != kData)
            platform = "an ELF file of the other byte order";
        return false;
    }
    if (e.e_machine != kMachine) {
        platform = "made for machine " + std::to_string(e.e_machine) + ", this host runs " + std::to_string(kMachine);
        return false;
    }
    if (e.e_type != ET_DYN) {
        platform = "an ELF file of type " + std::to_string(e.e_type) + ", not a shared library";
        return false;
    }
    // An entry size other than this build's Phdr would make every read below misplace the entries
    // after the first.
    if (e.e_phnum == 0 || e.e_phentsize != sizeof(Phdr)) {
        platform = "its program headers are missing or of another size";
        return false;
    }
    const uint64_t ph_size = uint64_t{e.e_phnum} * sizeof(Phdr);
    if (!f.holds(e.e_phoff, ph_size)) {
        cut = "its program headers (" + range(e.e_phoff, ph_size) + ") lie past the end";
        return false;
    }
    // Each segment's file bytes must lie inside the file; a p_filesz of zero still needs p_offset
    // to be no later than the end.
    for (uint16_t i = 0; i < e.e_phnum; ++i) {
        Phdr ph;
        if (!f.read(e.e_phoff + uint64_t{i} * sizeof ph, &ph, sizeof ph))
            return false;
        if (!f.holds(ph.p_offset, ph.p_filesz)) {
            cut = "its segment " + std::to_string(i) + " (" + range(ph.p_offset, ph.p_filesz) + ") lies past the end";
            return false;
        }
    }
    // A file without section headers passes. When it has them, their table and every section with
    // file bytes are checked.
    if (e.e_shnum != 0) {
        const uint64_t sh_size = uint64_t{e.e_shnum} * sizeof(Shdr);
        if (e.e_shentsize != sizeof(Shdr) || !f.holds(e.e_shoff, sh_size)) {
            cut = "its section headers (" + range(e.e_shoff, sh_size) + ") lie past the end";
            return false;
        }
        for (uint16_t i = 0; i < e.e_shnum; ++i) {
            Shdr sh;
            if (!f.read(e.e_shoff + uint64_t{i} * sizeof sh, &sh, sizeof sh))
                return false;
            // SHT_NOBITS sections take no bytes in the file, so their offset and size are not
            // checked.
            if (sh.sh_type != SHT_NOBITS && !f.holds(sh.sh_offset, sh.sh_size)) {
                cut = "its section " + std::to_string(i) + " (" + range(sh.sh_offset, sh.sh_size) +
                      ") lies past the end";
                return false;
            }
        }
    }
    return true;
}
#endif

}  // namespace

// A 64-bit library on a 32-bit host gives the platform message. A file cut at 1000 bytes with a
// section ending beyond that gives the "not a complete library" message with the size 1000.
bool check_library_file(const std::string& path, std::string& error)
{
    FileBytes f(path);
    if (!f.is_open()) {
        error = path + ": cannot read";
        return false;
    }
    std::string platform, cut;
    if (check_image(f, platform, cut))
        return true;
    // check_image sets at most one of the two messages before returning false, and neither when a
    // read inside checked bounds fails.
    if (!cut.empty())
        error = path + ": not a complete library: " + cut + " of the file's " + std::to_string(f.size()) +
                " bytes (is it cut short?)";
    else
        error = path + ": not a loadable library for this platform (" + (platform.empty() ? "unreadable" : platform) +
                ")";
    return false;
}

void* open_library(const std::string& path, std::string& error)
{
    std::error_code ec;
    // With an error code this does not throw: a missing path, a folder or an unreadable path all
    // give "no such file".
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": no such file";
        return nullptr;
    }
    // The system's loader maps the file as its headers describe it, and
    // touching a mapped part past the end of the file kills the process:
    // the file is checked first.
    if (!check_library_file(path, error))
        return nullptr;
#if defined(_WIN32)
    // No error boxes: a bad file is reported, not shown.
    const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // LOAD_WITH_ALTERED_SEARCH_PATH has the library's own dependencies looked for in its folder
    // first, since a full path is passed.
    HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Restored right after the load, so the changed error mode covers this one call only.
    SetErrorMode(old);
    if (!h) {
        error = path + ": not a loadable library (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return reinterpret_cast<void*>(h);
#else
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved reference fails here
    // and not at its first call. RTLD_LOCAL keeps its symbols from resolving those of libraries
    // loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror gives the reason for the last failed dl call, or null.
        const char* why = dlerror();
        error = path + ": not a loadable library" + (why ? std::string(" (") + why + ")" : std::string());
        return nullptr;
    }
    return h;
#endif
}

// Null when the library exports no such name.
void* find_symbol(void* library, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

// A null handle, as open_library returns on failure, is accepted and ignored.
void close_library(void* library)
{
    if (!library)
        return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

std::string program_folder()
{
#if defined(_WIN32)
    char buf[MAX_PATH];
    // A return of MAX_PATH means the path was cut short to fit the buffer, so that case falls back
    // to the current folder, as a failure does.
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return ".";
    return std::filesystem::path(std::string(buf, n)).parent_path().string();
#else
    std::error_code ec;
    // On Linux /proc/self/exe links to the running program's file; where it cannot be read, the
    // current folder is used.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return exe.parent_path().string();
#endif
}

}  // namespace shost
