#pragma once
// A headless run ended by SIGTERM, SIGINT or SIGHUP stops where it is, as --until would, so that
// its logs get their last lines and the summary is printed; the exit code then names the signal.
// A signal the caller already ignores (nohup) stays ignored.
void catch_stop_signals();
int stop_signal();  // 0 until one of them came; then its number
