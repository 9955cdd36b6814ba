// Stands in for the program in a test's install folder. It records each start in
// the folder "starts" beside itself, in a file named after its process id: the
// working folder on the first line, then each argument on a line of its own.

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "starts";
    fs::create_directories(folder);
    const std::string name = std::to_string(::getpid());
    const fs::path partial = folder / (name + ".partial");
    {
        std::ofstream record(partial);
        record << fs::current_path().string() << '\n';
        for (int i = 1; i < argc; ++i)
            record << argv[i] << '\n';
    }
    // Whole records only: a reader never sees one half written.
    fs::rename(partial, folder / name);
    return 0;
}
