#!/usr/bin/env perl
# What recording costs per access on the bare-metal primitives, measured on
# the ROM images themselves: QEMU runs the plain board image and the
# recording one (without and with time stamps) one instruction per
# translation block and logs every instruction executed inside the
# primitives and the recorder's per-access functions (LinkInitCaptureStamp,
# LinkInitCaptureAccess); the count over the call, divided by the call's
# accesses, is the instructions per access. The code bytes are those
# functions' sizes in each image.
#
# Exit status: 0 figures printed; 1 a run failed; 2 usage; 77 no QEMU.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Getopt::Long;
use QemuRun;

my ($qemu, $plain, $recording, $sim, $platform, $workdir);
my $usage = "usage: $0 --plain ELF --recording ELF --sim LINKINIT-SIM --platform TOML --workdir DIR [--qemu PATH]\n"
          . "  (each ELF with its .rom beside it)\n";
GetOptions('qemu=s' => \$qemu, 'plain=s' => \$plain, 'recording=s' => \$recording, 'sim=s' => \$sim,
           'platform=s' => \$platform, 'workdir=s' => \$workdir) or do { print STDERR $usage; exit 2 };
if (!($plain && $recording && $sim && $platform && $workdir)) { print STDERR $usage; exit 2 }
$qemu = QemuRun::FindQemu($qemu);
if (!$qemu) {
    print "SKIP: qemu-system-i386 not found (Debian package qemu-system-x86)\n";
    exit $QemuRun::SKIP;
}

my @primitives = map { "LinkInit$_" } qw(MmioRead8 MmioRead16 MmioRead32 MmioWrite8 MmioWrite16 MmioWrite32
                                          ReadMsr WriteMsr PortWrite8);
my @perAccess = (@primitives, 'LinkInitCaptureStamp', 'LinkInitCaptureAccess');
my @perCall = ('LinkInitCaptureStart', 'LinkInitCaptureFinish', 'LinkInitCaptureHalt', 'End', 'CopyBlock');
my ($kCaptureParamsAddress, $kCaptureParamsMagic, $kCaptureAddress, $kCaptureBytes) =
    (0x0030F000, 0x5041434C, 0x00310000, 0x000E0000);

system('rm', '-rf', $workdir) == 0 && mkdir $workdir or Fail("cannot make $workdir");
my $export = "$workdir/export";
Command($sim, 'export-image', $platform, '-o', $export);
my ($accesses) = Command($sim, 'run-image', $export, '-o', "$workdir/after") =~ /^end \w+ after (\d+) accesses$/m;
Fail("run-image printed no access count") unless $accesses;

my @rows;
for my $case (['plain primitives', $plain, undef], ['recording, no time stamps', $recording, 0],
              ['recording, time stamps', $recording, 1]) {
    my ($name, $elf, $flags) = @$case;
    my @ranges;
    for my $symbol (@perAccess) {
        my @range = QemuRun::SymbolRange($elf, $symbol);
        push @ranges, \@range if defined $range[0];
    }
    Fail("$name: no primitives in $elf") unless @ranges;
    my $bytes = 0;
    $bytes += $_->[1] for @ranges;
    my $filter = join ',', map { sprintf '0x%x+0x%x', @$_ } @ranges;
    my $log = "$workdir/exec.log";
    unlink $log;
    my $machine = QemuRun::BoardMachine(
        rom => $elf =~ s/\.elf$/.rom/r, export => $export, console => "$workdir/console.bin",
        devices => defined $flags ? [QemuRun::LoaderWords($kCaptureParamsAddress, $kCaptureParamsMagic,
                                                          $kCaptureAddress, $kCaptureBytes, $flags)] : []);
    my @cmd = ($qemu, @{ $machine->{args} }, '-singlestep', '-d', 'exec,nochain', '-dfilter', $filter, '-D', $log);
    system(@cmd);
    Fail("$name: QEMU ended with status " . ($? >> 8) . ", not 33 (entry returned)") unless $? >> 8 == 33;
    open(my $fh, '<', $log) or Fail("$name: no log $log");
    my $instructions = grep { /^Trace / } <$fh>;
    close $fh;
    push @rows, [$name, $instructions / $accesses, $bytes];
}
my $once = 0;
for my $symbol (@perCall) {
    my @range = QemuRun::SymbolRange($recording, $symbol);
    $once += $range[1] if defined $range[0];
}

printf "cost per access of the bare-metal primitives, %s (%d accesses):\n", $platform =~ s{.*/}{}r, $accesses;
printf "  %-28s %5.1f instructions, %4d bytes of code\n", @$_ for @rows;
printf "  recording adds %.1f instructions per access (%.1f with time stamps) and %d bytes of code,\n",
    $rows[1][1] - $rows[0][1], $rows[2][1] - $rows[0][1], $rows[2][2] - $rows[0][2];
printf "  plus %d bytes run once per call (start, finish, the halt's end)\n", $once;
exit 0;

sub Fail { print STDERR "capture-cost: $_[0]\n"; exit 1; }

sub Command {
    my @cmd = @_;
    open(my $out, '-|', @cmd) or Fail("@cmd: $!");
    local $/;
    my $text = <$out> // '';
    close $out;
    Fail("@cmd: exit " . ($? >> 8)) if $?;
    return $text;
}
