// sndoutpt: takes sample files as they arrive and plays them on a sound device or into a file.
#include "daemon/tool_main.h"
#include "sndoutpt/playback_workers.h"

int main(int argc, char** argv) {
  return sndtools::tool_main(sndtools::Tool::Output, argc, argv, sndtools::open_playback);
}
