// A test-only ELF64 section finder: maps a file and hands out its sections by name, so that
// tests and benchmarks can feed the DWARF resolver without the library's own object reader.
// Only what those callers build themselves is read; it trusts nothing but checks little.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <string>
#include <string_view>

namespace lumo_test {

class ElfSections {
public:
    explicit ElfSections(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const unsigned char*>(p);
                size_ = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
        if (size_ < sizeof(Elf64_Ehdr) || std::memcmp(data_, ELFMAG, SELFMAG) != 0) return;
        std::memcpy(&eh_, data_, sizeof eh_);
        if (eh_.e_shoff == 0 || eh_.e_shentsize != sizeof(Elf64_Shdr) ||
            eh_.e_shoff + uint64_t{eh_.e_shnum} * sizeof(Elf64_Shdr) > size_)
            return;
        ok_ = true;
    }
    ~ElfSections() {
        if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    ElfSections(const ElfSections&) = delete;
    ElfSections& operator=(const ElfSections&) = delete;

    bool ok() const { return ok_; }

    struct Section {
        const unsigned char* data = nullptr;
        size_t size = 0;
        uint64_t addr = 0;
    };
    // section(): the bytes of the first section called `name`; empty when there is none.
    Section section(std::string_view name) const {
        if (!ok_) return {};
        Elf64_Shdr strtab = shdr(eh_.e_shstrndx);
        for (unsigned i = 0; i < eh_.e_shnum; ++i) {
            Elf64_Shdr s = shdr(i);
            if (strtab.sh_offset + s.sh_name >= size_) continue;
            const char* n = reinterpret_cast<const char*>(data_ + strtab.sh_offset + s.sh_name);
            if (name != n) continue;
            if (s.sh_type == SHT_NOBITS || s.sh_offset + s.sh_size > size_) return {};
            return {data_ + s.sh_offset, static_cast<size_t>(s.sh_size), s.sh_addr};
        }
        return {};
    }

private:
    Elf64_Shdr shdr(unsigned i) const {
        Elf64_Shdr s{};
        std::memcpy(&s, data_ + eh_.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr), sizeof s);
        return s;
    }

    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    Elf64_Ehdr eh_{};
    bool ok_ = false;
};

}  // namespace lumo_test
