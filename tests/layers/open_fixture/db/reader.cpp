#include <fstream>
void readAll(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::ifstream in(path, std::ios::binary);
    FILE* f = fopen(path, "rb");
    DIR* d = opendir(path);
    const int g = open(path, O_WRONLY);
    set.open(dir);  // a member of the program's own
    const int h = platform::openRegularFile(path, O_RDONLY);
    bool ColumnSet::open(const std::string& dir) { return true; }
    // ::open(path) once blocked on a FIFO
    const QString name = QFile::decodeName(path);
}
