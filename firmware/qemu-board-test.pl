#!/usr/bin/env perl
# A board in memory: the simulator exports a platform's configuration window
# and parameter block, QEMU boots the board image with both loaded into RAM
# (the window as plain memory at its base), the image runs one call and sends
# the final block and window back on the debug console. They must equal, byte
# for byte, what the simulator's own run of the same call leaves.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Getopt::Long;
use QemuRun;

my ($qemu, $rom, $sim, $simBuild, $platform, $workdir, $verbose);
my $usage = "usage: $0 --rom ROM --sim LINKINIT-SIM --platform TOML --workdir DIR [--qemu PATH] [--sim-build DIR]\n";
GetOptions('qemu=s' => \$qemu, 'rom=s' => \$rom, 'sim=s' => \$sim, 'sim-build=s' => \$simBuild,
           'platform=s' => \$platform, 'workdir=s' => \$workdir, 'verbose' => \$verbose) or die $usage;
die $usage unless $rom && $sim && $platform && $workdir;

$qemu = QemuRun::NeedQemuAndSimulator(qemu => $qemu, sim => $sim, simBuild => $simBuild);
if (!-f $platform) {
    print "FAIL: no platform file $platform\n";
    exit 1;
}

# Where the image expects the test's inputs (board_main.cpp).
my $kParamsAddress = 0x00300000;
my $kHostImageAddress = 0x00301000;
my $kParamsMagic = 0x4D49424C;
my $kHostAddress = 0x00200000;
my $kHostSize = 0x58D;
my $kExitReturned = (0x10 << 1) | 1;
my $kTimeout = 60;

my $export = "$workdir/export";
my $expected = "$workdir/expected";
my $console = "$workdir/board-console.bin";
system('rm', '-rf', $export, $expected);
mkdir $workdir;
unlink $console;
QemuRun::RunEcho($sim, 'export-image', $platform, '-o', $export);
# run-image fails when the call halts, after writing what the halt left.
my $simOutput = QemuRun::RunEcho({ allow => qr/^end halt\b/m }, $sim, 'run-image', $export, '-o', $expected);
my ($simProgress) = $simOutput =~ /^progress((?: [0-9a-f]{2})*)\s*$/m;
my ($simEnd) = $simOutput =~ /^end (return|halt)\b/m;

my $hostIn = QemuRun::Slurp("$export/host.bin");
die "FAIL: $export/host.bin is " . length($hostIn) . " bytes, not $kHostSize\n" unless length $hostIn == $kHostSize;
my $base = unpack 'V', $hostIn;
my $windowSize = -s "$export/config.bin";
die "FAIL: the window size $windowSize is not a multiple of 4\n" if $windowSize % 4;
die sprintf("FAIL: the window at %08x overlaps the image's RAM\n", $base) if $base < 0x00400000;
# RAM for all 256 buses: the image makes those above the window read all ones.
my $kFullWindow = 256 << 20;
my $padSize = $windowSize < $kFullWindow ? $kFullWindow - $windowSize : 0;
my $memoryMiB = int(($base + $windowSize + $padSize + 0xFFFFF) / 0x100000) + 8;
printf "platform %s: window %08x..%08x (%d buses), %d MiB of RAM\n", $platform, $base, $base + $windowSize - 1,
    $windowSize >> 20, $memoryMiB;

my $run = QemuRun->Start(
    qemu => $qemu, console => $console, verbose => $verbose,
    args => ['-machine', 'q35', '-nodefaults', '-display', 'none', '-no-reboot', '-m', "${memoryMiB}M",
             '-bios', $rom, '-debugcon', "file:$console",
             '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04',
             '-device', "loader,file=$export/host.bin,addr=$kHostImageAddress,force-raw=on",
             '-device', "loader,file=$export/config.bin,addr=$base,force-raw=on",
             '-device', "loader,addr=$kParamsAddress,data=$kParamsMagic,data-len=4",
             '-device', 'loader,addr=' . ($kParamsAddress + 4) . ",data=$windowSize,data-len=4",
             '-device', 'loader,addr=' . ($kParamsAddress + 8) . ",data=$padSize,data-len=4"]);
my $r = $run->Wait($kTimeout);
my ($gotHost, $gotWindow, $progress);
if ($r->{end} eq 'halt') {
    # A fatal stop: the image cannot send anything, so read the memory directly.
    $run->SaveMemory($kHostAddress, $kHostSize, "$workdir/qemu-host.bin");
    $run->SaveMemory($base, $windowSize, "$workdir/qemu-config.bin");
    ($gotHost, $gotWindow, $progress) = (QemuRun::Slurp("$workdir/qemu-host.bin"), QemuRun::Slurp("$workdir/qemu-config.bin"),
                                         $r->{console});
    print "the module halted (fatal stop); block and window read from guest memory\n";
}
$run->Quit;

if ($r->{end} eq 'exit') {
    if ($r->{status} != $kExitReturned) {
        print 'debug console: ', QemuRun::Hex(substr $r->{console}, 0, 64), "\n";
        die "FAIL: QEMU ended with status $r->{status}, not $kExitReturned (entry returned)\n";
    }
    ($progress, $gotHost, $gotWindow) = Decode($r->{console}, $base, $windowSize);
} elsif ($r->{end} ne 'halt') {
    print 'debug console: ', QemuRun::Hex(substr $r->{console}, 0, 64), "\n";
    die "FAIL: no end within $kTimeout s\n";
}
print 'progress codes: ', QemuRun::Hex($progress), "\n";

my @failures;
my $qemuEnd = $r->{end} eq 'halt' ? 'halt' : 'return';
push @failures, "the call ended by $qemuEnd, the simulator's by $simEnd"
    if defined $simEnd && $simEnd ne $qemuEnd;
if (defined $simProgress) {
    my $want = pack 'C*', map { hex } split ' ', $simProgress;
    push @failures, 'progress codes: expected the simulator\'s' . $simProgress unless $progress eq $want;
} else {
    print "note: run-image printed no progress line; progress codes not compared\n";
}
push @failures, QemuRun::CompareBytes('parameter block', $gotHost, QemuRun::Slurp("$expected/host.bin"),
                                     \&QemuRun::HostOffset);
push @failures, QemuRun::CompareBytes('configuration window', $gotWindow, QemuRun::Slurp("$expected/config.bin"),
                                     \&QemuRun::WindowOffset);
if (@failures) {
    print "FAIL: $_\n" for @failures;
    exit 1;
}
printf "ok: parameter block (%d bytes) and window (%d bytes) equal the simulator's\n", $kHostSize, $windowSize;
exit 0;

# Splits the console into the progress codes and the dump that follows them.
sub Decode {
    my ($bytes, $wantBase, $wantSize) = @_;
    my $header = "\nLINKINIT-DUMP 1\n";
    my $at = index $bytes, $header;
    die "FAIL: no dump on the debug console\n" if $at < 0;
    my $progress = substr $bytes, 0, $at;
    my $pos = $at + length $header;
    my $take = sub {
        my ($n) = @_;
        die "FAIL: the dump ends early\n" if $pos + $n > length $bytes;
        my $s = substr $bytes, $pos, $n;
        $pos += $n;
        return $s;
    };
    die "FAIL: dump: no parameter block\n" unless $take->(1) eq 'H';
    my ($hostAt, $hostLen) = unpack 'VV', $take->(8);
    die sprintf("FAIL: dump: block at %08x, %d bytes\n", $hostAt, $hostLen)
        unless $hostAt == $kHostAddress && $hostLen == $kHostSize;
    my $host = $take->($hostLen);
    die "FAIL: dump: no window\n" unless $take->(1) eq 'W';
    my ($winAt, $winLen) = unpack 'VV', $take->(8);
    die sprintf("FAIL: dump: window at %08x, %d bytes\n", $winAt, $winLen)
        unless $winAt == $wantBase && $winLen == $wantSize;
    my @parts;
    my $have = 0;
    while ($have < $winLen) {
        my $kind = $take->(1);
        my $count = unpack 'V', $take->(4);
        if ($kind eq 'R') {
            push @parts, $take->(4) x $count;
        } elsif ($kind eq 'L') {
            push @parts, $take->(4 * $count);
        } else {
            die sprintf("FAIL: dump: unknown chunk %02x\n", ord $kind);
        }
        $have += 4 * $count;
    }
    die "FAIL: dump: window overruns its length\n" if $have != $winLen;
    die "FAIL: dump: no end mark\n" unless $take->(1) eq 'E';
    return ($progress, $host, join('', @parts));
}
