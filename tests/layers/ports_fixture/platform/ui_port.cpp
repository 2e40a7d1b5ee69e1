// Forwards to platform::messages() and returns a reference, so nothing is copied.
MessageSink& messages() { return platform::messages(); }
