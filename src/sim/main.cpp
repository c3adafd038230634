// cfx4051-sim: a simulated converter for tests and demonstrations.
#include <cstdio>
#include <string_view>

int main(int argc, char* argv[])
{
    const std::string_view option = argc > 1 ? argv[1] : "";
    if (option == "--help" || option == "-h") {
        std::printf("usage: cfx4051-sim --listen ADDRESS --meters METERS_FILE [--log FILE]\n");
        return 0;
    }
    std::fprintf(stderr, "cfx4051-sim: the simulated converter cannot answer yet (try --help)\n");
    return 2;
}
