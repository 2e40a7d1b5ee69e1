#pragma once
// A test's own window ports: every message and field write recorded, questions answered from
// a queue (Yes when it is empty), addresses recorded and never opened. A fixture derives from
// it; a test without a fixture makes one. Hand the parts to the code under test and read them
// back; nothing is shared with another test.
#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik::testing {

class RecordingPorts {
  public:
    platform::RecordingMessageSink& messages() { return messages_; }
    platform::RecordingWindowFields& fields() { return fields_; }
    platform::RecordingUrlOpener& urls() { return urls_; }
    platform::WindowPorts ports() { return {messages_, fields_, urls_}; }

  private:
    platform::RecordingMessageSink messages_;
    platform::RecordingWindowFields fields_;
    platform::RecordingUrlOpener urls_;
};

}  // namespace zorvik::testing
