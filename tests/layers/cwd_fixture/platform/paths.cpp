// Joins by plain concatenation, so the tail must bring its own separator.
std::string currentDirectory() { return {}; }
std::string pathUnderCurrent(std::string_view tail) {
    return currentDirectory() + std::string(tail);
}
