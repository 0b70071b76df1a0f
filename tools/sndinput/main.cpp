// sndinput: captures audio from a sound device or file and publishes it as sample files.
#include "daemon/tool_main.h"
#include "sndinput/capture_workers.h"

int main(int argc, char** argv) {
  return sndtools::tool_main(sndtools::Tool::Input, argc, argv, sndtools::open_capture);
}
