void addCategory(const std::string& name) {
    platform::messages().showMessage(name);
    platform::WindowFields& f = zorvik::platform::fields();
    using platform::messages;
    using namespace zorvik::platform;
    return zorvik::platform::messages().askYesNo(name, name);
    ui.showMessage(name);
    const std::vector<std::string> texts = shown.messages();
    std::vector<std::string> messages() const;
    // platform::messages() was called here before the sink was handed in
    result.show(platform::recordingMessages(), fields);
}
