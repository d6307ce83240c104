// portblick on the real PC: the right to read its seven register pages, then the program.
#include "platform/linux/linux_start.hpp"
#include "platform/platform.hpp"
#include "portview/portblick.hpp"
#include "textkit/standard_descriptors.hpp"

int main(int argc, char** argv) {
    open_standard_descriptors();
    linux_set_command_line(argc, argv);
    const PortRange pages[] = {{0x000, 0x6FF}};
    linux_start("portblick", pages);
    ViewerState viewer;
    portblick_program(viewer);
    program_exit(0);
}
