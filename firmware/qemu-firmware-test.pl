#!/usr/bin/env perl
# The module linked into firmware we did not write (SeaBIOS, OVMF; built by
# firmware/seabios/build.sh and firmware/edk2/build.sh), booted on QEMU's q35
# under TCG. The firmware's integration looks for a parameter page at
# 0x00300000 and leaves its record at 0x00300100 (firmware/linkinit-test-page.h):
# magic "LRES", the platform check's answer, how the call ended (1 returned,
# 2 halted, 3 page refused) and the stack pointer before the call, below
# which it painted 2 KiB.
#
#   --mode board   a board in memory: the simulator exports the platform's
#                  window and block, the firmware calls the module on them;
#                  progress codes, end, block and window must equal
#                  run-image's, byte for byte, and the check must say what
#                  --check says (default 1).
#   --mode q35     q35's own configuration space: the block of the q35
#                  description, the call forced; the module stops with 0xE0
#                  and the block equals run-image's on that description; the
#                  check says 0.
#   --mode boot    no page, as on any q35 boot: the check says 0, the module
#                  is not called, and the firmware boots on (its own log).
#
# --stack FILE appends "firmware stack-below-caller bytes" for `make report`.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use Getopt::Long;
use QemuRun;
use Time::HiRes ();

my ($qemu, $bios, $name, $sim, $simBuild, $platform, $workdir, $mode, $stackFile, $verbose);
my ($base, $extraMiB, $unavailable, $wantCheck) = (0x10000000, 128);
my $usage = "usage: $0 --firmware NAME --bios FILE --mode board|q35|boot --workdir DIR [--platform TOML]"
          . " [--sim LINKINIT-SIM] [--sim-build DIR] [--qemu PATH] [--unavailable FILE] [--stack FILE] [--check 0|1]\n";
GetOptions('qemu=s' => \$qemu, 'bios=s' => \$bios, 'firmware=s' => \$name, 'sim=s' => \$sim,
           'sim-build=s' => \$simBuild, 'platform=s' => \$platform, 'workdir=s' => \$workdir,
           'mode=s' => \$mode, 'check=i' => \$wantCheck, 'stack=s' => \$stackFile, 'unavailable=s' => \$unavailable,
           'verbose' => \$verbose) or die $usage;
die $usage unless $bios && $name && $workdir && $mode && $mode =~ /^(board|q35|boot)$/;
die $usage if $mode ne 'boot' && !($platform && $sim);

# The firmware's build reports why it could not be made (no sources) here.
if (!-f $bios && defined $unavailable && -f $unavailable) {
    print 'SKIP: ', QemuRun::Slurp($unavailable);
    exit $QemuRun::SKIP;
}
die "FAIL: no firmware image $bios (its build test failed?)\n" unless -f $bios;
$qemu = $mode eq 'boot' ? QemuRun::FindQemu($qemu)
                        : QemuRun::NeedQemuAndSimulator(qemu => $qemu, sim => $sim, simBuild => $simBuild);
if (!$qemu) {
    print "SKIP: qemu-system-i386 not found (Debian package qemu-system-x86)\n";
    exit $QemuRun::SKIP;
}

my ($kPage, $kBlockImage, $kResult, $kMagic, $kResultMagic) = (0x00300000, 0x00301000, 0x00300100, 0x4D49424C, 0x5345524C);
my ($kHostAddress, $kHostSize, $kQ35Window, $kPaint, $kPainted) = (0x00200000, 0x58D, 0xB0000000, 0x54534B4C, 2048);
my %kEnd = (0 => 'none', 1 => 'return', 2 => 'halt', 3 => 'refused');
my $kTimeout = 90;

system('rm', '-rf', $workdir);
system("mkdir", "-p", $workdir) == 0 or die "FAIL: cannot make $workdir\n";
my $console = "$workdir/progress.bin";    # the module's progress codes (port 0xE9)
my $log = "$workdir/firmware.log";        # the firmware's own debug log (port 0x402)
my @machine = ('-machine', 'q35', '-accel', 'tcg', '-nodefaults', '-display', 'none', '-serial', 'none',
               '-monitor', 'none', '-no-reboot', '-bios', $bios, '-debugcon', "file:$console",
               '-chardev', "file,id=fwlog,path=$log", '-device', 'isa-debugcon,iobase=0x402,chardev=fwlog');

exit Boot() if $mode eq 'boot';

# The simulator's side: the first boot exported, and run-image's result.
my ($export, $expected) = ("$workdir/export", "$workdir/expected");
my $exportBase = $mode eq 'q35' ? $kQ35Window : $base;
QemuRun::RunEcho($sim, 'export-image', $platform, '-o', $export, '--base', sprintf('0x%08x', $exportBase));
my $simOutput = QemuRun::RunEcho({ allow => qr/^end halt\b/m }, $sim, 'run-image', $export, '-o', $expected);
my ($simProgress) = $simOutput =~ /^progress((?: [0-9a-f]{2})*)\s*$/m;
my ($simEnd) = $simOutput =~ /^end (return|halt)\b/m;
die "FAIL: run-image printed no progress or end line\n" unless defined $simProgress && defined $simEnd;

my ($windowSize, $padSize, $memoryMiB) = (0, 0, 256);
if ($mode eq 'board') {
    $windowSize = -s "$export/config.bin";
    my $kFullWindow = 256 << 20;
    $padSize = $windowSize < $kFullWindow ? $kFullWindow - $windowSize : 0;
    $memoryMiB = (($base + $kFullWindow) >> 20) + $extraMiB;
}
my @devices = ("loader,file=$export/host.bin,addr=$kBlockImage,force-raw=on",
               QemuRun::LoaderWords($kPage, $kMagic, $windowSize, $padSize));
push @devices, "loader,file=$export/config.bin,addr=$base,force-raw=on" if $mode eq 'board';
printf "%s, %s: %s%s\n", $name, $mode, $platform,
    $mode eq 'board' ? sprintf(', window at %08x (%d buses), %d MiB of RAM', $base, $windowSize >> 20, $memoryMiB)
                     : ', q35\'s own configuration window';

my $started = Time::HiRes::time();
my $run = QemuRun->Start(qemu => $qemu, console => $console, verbose => $verbose,
                         args => [@machine, '-m', "${memoryMiB}M", map { ('-device', $_) } @devices]);
my $r = $run->Wait($kTimeout);
my %got;
if ($r->{end} eq 'halt') {
    $run->SaveMemory($kResult, 16, "$workdir/result.bin");
    $run->SaveMemory($kHostAddress, $kHostSize, "$workdir/host.bin");
    $run->SaveMemory($base, $windowSize, "$workdir/config.bin") if $windowSize;
    my ($magic, $check, $end, $stack) = unpack 'V4', QemuRun::Slurp("$workdir/result.bin");
    %got = (magic => $magic, check => $check, end => $kEnd{$end} // $end, stack => $stack);
    if ($stack) {
        $run->SaveMemory($stack - $kPainted, $kPainted, "$workdir/stack.bin");
        $got{depth} = StackDepth(QemuRun::Slurp("$workdir/stack.bin"), $kPainted);
    }
}
$run->Quit;
printf "QEMU ran %.1f s\n", Time::HiRes::time() - $started;

my @failures;
if ($r->{end} ne 'halt') {
    push @failures, "the run ended by $r->{end}" . (defined $r->{status} ? " (status $r->{status})" : '')
        . ', expected the firmware to stop after the call';
} elsif ($got{magic} != $kResultMagic) {
    push @failures, sprintf 'no record of the call at %08x (the firmware did not run the integration)', $kResult;
} else {
    $wantCheck //= $mode eq 'board' ? 1 : 0;
    print "platform check: $got{check}\n";
    push @failures, "the platform check said $got{check}, expected $wantCheck" unless $got{check} == $wantCheck;
    push @failures, "the call ended by $got{end}, the simulator's by $simEnd" unless $got{end} eq $simEnd;
    my $progress = $r->{console};
    print 'progress codes: ', QemuRun::Hex($progress), "\n";
    my $want = pack 'C*', map { hex } split ' ', $simProgress;
    push @failures, "progress codes: expected the simulator's$simProgress" unless $progress eq $want;
    push @failures, QemuRun::CompareBytes('parameter block', QemuRun::Slurp("$workdir/host.bin"),
                                         QemuRun::Slurp("$expected/host.bin"), \&QemuRun::HostOffset);
    push @failures, QemuRun::CompareBytes('configuration window', QemuRun::Slurp("$workdir/config.bin"),
                                         QemuRun::Slurp("$expected/config.bin"), \&QemuRun::WindowOffset)
        if $windowSize;
    if (defined $got{depth}) {
        print "stack below the caller: $got{depth} bytes\n";
        push @failures, "the call went below the painted $kPainted bytes of stack" if $got{depth} >= $kPainted - 64;
        if ($stackFile && !@failures) {
            open(my $fh, '>>', $stackFile) or die "FAIL: cannot append to $stackFile: $!\n";
            print $fh "$name $platform $got{depth}\n";
            close $fh;
        }
    }
}
if (@failures) {
    print "FAIL: $_\n" for @failures;
    print "the firmware's log: $log\n";
    exit 1;
}
# The windows are large; what a failure leaves stays for a look.
unlink "$export/config.bin", "$expected/config.bin", "$workdir/config.bin";
print $mode eq 'board' ? "ok: progress codes, end, block and window equal the simulator's\n"
                       : "ok: fatal stop 0xE0 on q35, block equal to the simulator's on $platform\n";
exit 0;

# A q35 boot with no page: the integration must ask the platform check, not
# call the module, and let the firmware go on to look for something to boot.
sub Boot {
    my %marks = (seabios => qr/No bootable device|Booting from /, edk2 => qr/\[Bds\]|BdsDxe/);
    my $next = $marks{$name} // die "FAIL: no boot mark known for $name\n";
    my $skipped = qr/not a platform of the link module; not called/;
    my $run = QemuRun->Start(qemu => $qemu, console => $console, verbose => $verbose,
                             args => [@machine, '-m', '256M']);
    my $deadline = QemuRun::Now() + $kTimeout;
    my $text = '';
    while (QemuRun::Now() < $deadline) {
        $text = -f $log ? QemuRun::Slurp($log) : '';
        last if $text =~ $next || $run->Reap(0);
        QemuRun::Sleep(0.2);
    }
    $run->Quit;
    my @failures;
    push @failures, 'the integration did not report the platform check\'s no' unless $text =~ $skipped;
    push @failures, 'the firmware did not boot on past the integration' unless $text =~ $next;
    push @failures, 'the module was called: progress codes ' . QemuRun::Hex(QemuRun::Slurp($console))
        if -s $console;
    if (@failures) {
        print "FAIL: $_\n" for @failures;
        print "the firmware's log: $log\n";
        return 1;
    }
    print "ok: on q35 the platform check said no, the module was not called, and $name booted on\n";
    return 0;
}

# Bytes from the caller's stack pointer down to the lowest painted word the
# call changed.
sub StackDepth {
    my ($bytes, $size) = @_;
    my @words = unpack 'V*', $bytes;
    for my $i (0 .. $#words) {
        return $size - 4 * $i if $words[$i] != $kPaint;
    }
    return 0;
}
