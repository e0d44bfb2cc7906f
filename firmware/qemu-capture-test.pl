#!/usr/bin/env perl
# Capture on the board, replay on the host: QEMU boots the board-in-memory
# image built with the recording primitives (linkinit-board-capture.rom) on a
# platform the simulator exports, the capture comes back (on the debug console
# when the entry returns, from guest memory after a fatal stop), the simulator
# imports it, and the imported trace must replay cleanly and equal, record for
# record, the simulator's own trace of the same call. After a fatal stop, what
# the module found (read from the block the capture holds) must be what the
# simulated run of the board finds.
#
# With --records N the buffer holds only N records: the import must report
# the capture incomplete, keep exactly the first N accesses and count the
# rest as dropped, and every byte past the last record (the rest of the buffer
# and a guard area behind it, filled with a pattern beforehand) must be
# untouched.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Getopt::Long;
use JSON::PP;    # perl-modules (Debian package perl), for the time line check
use QemuRun;

my ($qemu, $rom, $sim, $simBuild, $platform, $workdir, $stamps, $records, $verbose);
my $usage = "usage: $0 --rom ROM --sim LINKINIT-SIM --platform TOML --workdir DIR [--stamps] [--records N]"
          . " [--qemu PATH] [--sim-build DIR]\n";
GetOptions('qemu=s' => \$qemu, 'rom=s' => \$rom, 'sim=s' => \$sim, 'sim-build=s' => \$simBuild,
           'platform=s' => \$platform, 'workdir=s' => \$workdir, 'stamps' => \$stamps,
           'records=i' => \$records, 'verbose' => \$verbose) or die $usage;
die $usage unless $rom && $sim && $platform && $workdir;

$qemu = QemuRun::NeedQemuAndSimulator(qemu => $qemu, sim => $sim, simBuild => $simBuild);

# Where the board image looks for the capture buffer (board_main.cpp) and the
# layout of a capture (include/linkinit/capture.h).
my $kCaptureParamsAddress = 0x0030F000;
my $kCaptureParamsMagic = 0x5041434C;
my $kCaptureAddress = 0x00310000;
my $kCaptureRoom = 0x000E0000;    # up to 0x003F0000, below the lowest window the test allows
my $kGuardBytes = 0x1000;
my $kHeaderBytes = 2880;
my $kTimeStamps = 1;
my $kExitReturned = (0x10 << 1) | 1;
my $kIncomplete = 1;              # import-capture's status for a full buffer
my $kPattern = "\xA5";
my $kTimeout = 60;

my $recordBytes = $stamps ? 24 : 16;
my $captureBytes = defined $records ? $kHeaderBytes + $records * $recordBytes : $kCaptureRoom;
die "FAIL: --records $records does not fit the room for the buffer\n" if $captureBytes > $kCaptureRoom;

my $export = "$workdir/export";
my $expected = "$workdir/expected";
my $console = "$workdir/console.bin";
system('rm', '-rf', $export, $expected, $workdir);
mkdir $workdir;
QemuRun::RunEcho({}, $sim, 'export-image', $platform, '-o', $export);
QemuRun::RunEcho({ status => [0, 1] }, $sim, 'run-image', $export, '-o', $expected, '--trace', "$workdir/sim.trace");

# The buffer and the guard behind it start as a pattern, so any byte written
# past the last record shows.
my $filled = "$workdir/pattern.bin";
Spew($filled, $kPattern x ($captureBytes + $kGuardBytes));

my $machine = QemuRun::BoardMachine(
    rom => $rom, export => $export, console => $console,
    devices => ["loader,file=$filled,addr=$kCaptureAddress,force-raw=on",
                QemuRun::LoaderWords($kCaptureParamsAddress, $kCaptureParamsMagic, $kCaptureAddress, $captureBytes,
                                     $stamps ? $kTimeStamps : 0)]);
my $run = QemuRun->Start(qemu => $qemu, console => $console, verbose => $verbose, args => $machine->{args});
my $r = $run->Wait($kTimeout);
my ($capture, $memory);
if ($r->{end} eq 'halt') {
    # A fatal stop: the capture stays in guest memory.
    my $dump = "$workdir/memory.bin";
    $run->SaveMemory($kCaptureAddress, $captureBytes + $kGuardBytes, $dump);
    $memory = QemuRun::Slurp($dump);
    $capture = $memory;
    print "the module halted (fatal stop); the capture read from guest memory\n";
}
$run->Quit;
if ($r->{end} eq 'exit') {
    die "FAIL: QEMU ended with status $r->{status}, not $kExitReturned (entry returned)\n"
        unless $r->{status} == $kExitReturned;
    my $marker = "\nLINKINIT-CAPTURE 1\n";
    my $at = index $r->{console}, $marker;
    die "FAIL: no capture on the debug console\n" if $at < 0;
    $capture = substr $r->{console}, $at + length $marker;
    die "FAIL: the capture on the debug console ends early\n" if length $capture < $kHeaderBytes;
    my ($hb, $rb) = unpack 'x6 v v', $capture;
    my $count = unpack 'x20 V', $capture;
    $capture = substr $capture, 0, $hb + $count * $rb;
} elsif ($r->{end} ne 'halt') {
    die "FAIL: no end within $kTimeout s\n";
}
Spew("$workdir/board.capture", $capture);

my @failures;
my ($state, $flags, $capacity, $count, $dropped) = unpack 'x10 C C x4 V V V', $capture;
my @timeline = $stamps ? ('--timeline', "$workdir/board.json", '--tsc-mhz', 1000) : ();
my $import = QemuRun::RunEcho({ status => [0, $kIncomplete] }, $sim, 'import-capture', "$workdir/board.capture",
                 '-o', "$workdir/board.trace", @timeline);
my $importStatus = $? >> 8;
my @got = Records("$workdir/board.trace");
my @want = Records("$workdir/sim.trace");
my $total = grep { /^[rwmo]/ } @want;
if (defined $records) {
    push @failures, "import-capture exited $importStatus, not $kIncomplete (incomplete)" if $importStatus != $kIncomplete;
    push @failures, "$count records in a buffer of $records" if $count != $records || $capacity != $records;
    push @failures, sprintf('%d accesses dropped, expected %d (%d made, %d kept)', $dropped, $total - $records,
                            $total, $records) if $dropped != $total - $records;
    # The records kept are the first of the call.
    my @prefix = grep { !/^(end|host-out)/ } @want;
    @prefix = @prefix[0 .. $#prefix - ($total - $records)];
    my @kept = grep { !/^(end|host-out|unrecorded)/ } @got;
    push @failures, Differ('recorded accesses', \@kept, \@prefix);
    # diff sees the recorded accesses alike and the rest only in the simulator's trace.
    my $diff = QemuRun::RunEcho({ status => [0, 1] }, $sim, 'diff', "$workdir/sim.trace", "$workdir/board.trace");
    my $line = sprintf '%d accesses alike, %d only in A, 0 only in B, 0 with different values', $records,
                       $total - $records;
    push @failures, "diff does not say '$line'" unless index($diff, $line) >= 0;
    if (defined $memory) {
        my $end = $kHeaderBytes + $count * $recordBytes;
        my $after = substr $memory, $end;
        my $bad = ($after =~ tr/\xA5//c);
        push @failures, "$bad bytes past the last record were written" if $bad;
        printf "bytes %d..%d past the last record untouched\n", $end, length($memory) - 1 unless $bad;
    } else {
        push @failures, 'the full-buffer case needs a fatal stop, to read the memory behind the buffer';
    }
} else {
    push @failures, "import-capture exited $importStatus" if $importStatus != 0;
    push @failures, "$dropped accesses dropped" if $dropped;
    push @failures, Differ('imported trace', \@got, \@want);
    my $replay = QemuRun::RunEcho({ status => [0, 1] }, $sim, 'replay', "$workdir/board.trace");
    push @failures, 'the imported trace does not replay' unless $replay =~ /^1 passed, 0 failed$/m;
    my $diff = QemuRun::RunEcho({ status => [0, 1] }, $sim, 'diff', "$workdir/sim.trace", "$workdir/board.trace");
    push @failures, 'diff finds the traces different' unless $diff =~ /^the traces are the same$/m;
    if ($r->{end} eq 'halt') {
        # What the module found, from the block the board recorded after the
        # call, is what the simulated run of the board finds (lines unwrapped).
        local $ENV{COLUMNS} = 1000;
        my $board = QemuRun::RunEcho({}, $sim, 'replay', "$workdir/board.trace", '--board', $platform);
        my $simulated = QemuRun::RunEcho({ status => [1] }, $sim, 'run', $platform);
        my ($fromBoard) = $board =~ /^  found (.+)$/m;
        my ($fromRun) = $simulated =~ /^  found +(.+)$/m;
        push @failures, 'the simulated run names nothing behind the fatal stop' unless defined $fromRun;
        push @failures, sprintf("the board's capture finds '%s', the simulated run '%s'", $fromBoard // '(nothing)',
                                $fromRun // '') unless defined $fromBoard && defined $fromRun && $fromBoard eq $fromRun;
        # The same memory as a board that hung two accesses before its fatal
        # stop leaves it: still recording (state 1), no block after the call.
        my $hung = $capture;
        substr($hung, 10, 1) = pack 'C', 1;
        substr($hung, 20, 4) = pack 'V', $count - 2;
        substr($hung, 1453, 0x58D) = "\0" x 0x58D;
        Spew("$workdir/hung.capture", $hung);
        my $hungImport = QemuRun::RunEcho({ status => [$kIncomplete] }, $sim, 'import-capture', "$workdir/hung.capture",
                             '-o', "$workdir/hung.trace");
        my @hungRecords = grep { /^[rwmo]/ } Records("$workdir/hung.trace");
        push @failures, sprintf('the hung capture imports %d accesses, not %d', scalar @hungRecords, $count - 2)
            if @hungRecords != $count - 2;
        push @failures, 'the hung capture\'s trace does not end in "end none"'
            unless (Records("$workdir/hung.trace"))[-1] eq 'end none';
        my $hungReplay = QemuRun::RunEcho({ status => [1] }, $sim, 'replay', "$workdir/hung.trace");
        push @failures, 'replay of the hung capture does not say it is incomplete'
            unless $hungReplay =~ /incomplete: the \d+ recorded accesses agree; the call did not end/
            && $hungReplay =~ /^0 passed, 0 failed, 1 incomplete$/m;
        my $hungDiff = QemuRun::RunEcho({ status => [1] }, $sim, 'diff', "$workdir/sim.trace", "$workdir/hung.trace");
        push @failures, 'diff does not see the call that did not end' unless $hungDiff =~ /^  end: A halt, B none$/m;
    }
}
if ($stamps) {
    my @ticks = map { /# tsc \+(\d+)/ ? $1 : () } Lines("$workdir/board.trace");
    push @failures, 'no time stamps in the imported trace' unless @ticks && ($flags & $kTimeStamps);
    for my $i (1 .. $#ticks) {
        if ($ticks[$i] <= $ticks[$i - 1]) {
            push @failures, "time stamps not increasing at access " . ($i + 1);
            last;
        }
    }
    # On the time line the call ends at its last stamp (µs at 1000 ticks per µs).
    my $events = eval { JSON::PP::decode_json(QemuRun::Slurp("$workdir/board.json"))->{traceEvents} } // [];
    my $lastUs = 0;
    for my $e (@$events) {
        my $t = ($e->{ts} // 0) + ($e->{dur} // 0);
        $lastUs = $t if $t > $lastUs;
    }
    push @failures, sprintf('the time line ends at %.3f us, the last stamp is at %.3f', $lastUs, $ticks[-1] / 1000)
        unless @ticks && abs($lastUs - $ticks[-1] / 1000) < 0.01;
}
if (@failures) {
    print "FAIL: $_\n" for @failures;
    exit 1;
}
printf "ok: %d of %d accesses captured%s, end %s\n", $count, $total, $stamps ? ' with time stamps' : '',
    $state == 3 ? 'halt' : 'return';
exit 0;

sub Spew {
    my ($file, $data) = @_;
    open(my $fh, '>:raw', $file) or die "FAIL: cannot write $file: $!\n";
    print $fh $data;
    close $fh or die "FAIL: cannot write $file: $!\n";
}

sub Lines { return split /\n/, QemuRun::Slurp($_[0]); }

# The lines of a trace without comments and blank lines.
sub Records {
    return grep { $_ ne '' } map { s/\s*#.*//r } Lines($_[0]);
}

sub Differ {
    my ($what, $got, $want) = @_;
    for my $i (0 .. ($#$got > $#$want ? $#$got : $#$want)) {
        my ($g, $w) = ($got->[$i] // '(nothing)', $want->[$i] // '(nothing)');
        next if $g eq $w;
        $_ = length > 80 ? substr($_, 0, 77) . '...' : $_ for $g, $w;
        return "$what differs from the simulator's at line " . ($i + 1) . ": '$g', expected '$w'";
    }
    return ();
}
