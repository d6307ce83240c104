// zeitfang on the real PC: the right to the receiver's two registers, then the program.
#include "platform/common/parallel_port_facts.hpp"
#include "platform/linux/linux_start.hpp"
#include "platform/platform.hpp"
#include "timesignal/decoder_state.hpp"
#include "timesignal/zeitfang.hpp"

int main(int argc, char** argv) {
    linux_set_command_line(argc, argv);
    // The program picks its port from the first argument, and keeps its first one without
    // any; exactly that port's data and status registers are asked for.
    const uint16_t status_port =
        argument_count() >= 1 ? receiver_status_port(argument(1)) : DecoderState{}.status_port;
    const PortRange registers[] = {{lpt_data_port(status_port), status_port}};
    linux_start("zeitfang", registers);
    zeitfang_program();
    program_exit(0);
}
