// The floor of reading a firmware's variables with libdw on this machine: only the walk
// the check needs (each unit's top level, namespaces and functions; per variable its
// name, file, line, type entry and one DW_OP_addr), no names, no Qt. What the check's
// debug-information reading costs beyond this is ours.
//
//   floor_dwarf FILE.elf [rounds]
//
// Prints the variables found and the median CPU time of a round.

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct TCounts {
    long Variables = 0, WithAddress = 0;
    unsigned long long Checksum = 0; // keeps the reads from being optimised away
};

void Walk(Dwarf_Die* parent, TCounts& counts, int depth)
{
    Dwarf_Die child;
    if (depth > 64 || dwarf_child(parent, &child) != 0)
        return;
    do {
        switch (dwarf_tag(&child)) {
        case DW_TAG_variable: {
            ++counts.Variables;
            Dwarf_Attribute attr;
            if (const char* name = dwarf_diename(&child))
                counts.Checksum += static_cast<unsigned char>(name[0]);
            Dwarf_Word value = 0;
            if (dwarf_formudata(dwarf_attr(&child, DW_AT_decl_file, &attr), &value) == 0)
                counts.Checksum += value;
            if (dwarf_formudata(dwarf_attr(&child, DW_AT_decl_line, &attr), &value) == 0)
                counts.Checksum += value;
            Dwarf_Die type;
            if (dwarf_formref_die(dwarf_attr(&child, DW_AT_type, &attr), &type))
                counts.Checksum += dwarf_dieoffset(&type);
            Dwarf_Op* ops = nullptr;
            size_t n = 0;
            if (dwarf_attr(&child, DW_AT_location, &attr) && dwarf_getlocation(&attr, &ops, &n) == 0 && n == 1
                && ops[0].atom == DW_OP_addr) {
                ++counts.WithAddress;
                counts.Checksum += ops[0].number;
            }
            break;
        }
        case DW_TAG_namespace:
        case DW_TAG_subprogram:
        case DW_TAG_lexical_block:
            Walk(&child, counts, depth + 1);
            break;
        default:
            break;
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

TCounts Round(const char* path)
{
    TCounts counts;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        std::exit(2);
    }
    Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
    if (!dwarf) {
        std::fprintf(stderr, "%s: %s\n", path, dwarf_errmsg(-1));
        std::exit(2);
    }
    Dwarf_CU* cu = nullptr;
    Dwarf_Die cuDie;
    Dwarf_Half version = 0;
    uint8_t unitType = 0;
    while (dwarf_get_units(dwarf, cu, &cu, &version, &unitType, &cuDie, nullptr) == 0)
        Walk(&cuDie, counts, 0);
    dwarf_end(dwarf);
    close(fd);
    return counts;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor_dwarf FILE.elf [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    elf_version(EV_CURRENT);
    std::vector<double> times;
    TCounts counts;
    for (int i = 0; i < rounds; ++i) {
        const double start = CpuMs();
        counts = Round(argv[1]);
        times.push_back(CpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("%ld variables, %ld at an address (checksum %llu); median CPU %.1f ms of %d rounds\n",
                counts.Variables, counts.WithAddress, counts.Checksum, times[times.size() / 2], rounds);
    return 0;
}
