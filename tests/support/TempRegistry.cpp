// Linked into every test program: before any test runs, the registry files of the process are
// moved to a temporary folder of its own (removed at exit), so that no test reads or writes the
// registry of the machine or of the user running the tests. Child processes inherit it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TempRegistry {
public:
    TempRegistry() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvtest-registry.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("cannot create the tests' registry folder");
            std::abort();
        }
        m_dir = pattern;
        setenv("QVCOMRT_MACHINE_REGISTRY", (m_dir + "/machine.reg").c_str(), 1);
        setenv("QVCOMRT_USER_REGISTRY", (m_dir + "/user.reg").c_str(), 1);
    }
    ~TempRegistry() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::string m_dir;
};

const TempRegistry g_tempRegistry;

} // namespace
