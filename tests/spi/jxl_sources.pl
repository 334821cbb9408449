#!/usr/bin/perl
# The source pictures of the JPEG XL conformance tests, made here so that nothing is
# taken from elsewhere:
#   jxl_sources.pl OUT
# For each case writes OUT/NAME.png, the encoder's input (an animation as APNG, an
# orientation as an eXIf chunk), and OUT/NAME.pam, the picture as it is to be shown:
# the first frame, turned as the orientation says, at the source's depth (8 or 16
# bits), with its alpha as it is. Prints one line a case: NAME WIDTH HEIGHT.
use strict;
use warnings;
use Compress::Zlib;

my $out = shift or die "usage: jxl_sources.pl OUT\n";

sub chunk {
  my ($type, $data) = @_;
  return pack('N', length $data) . $type . $data . pack('N', crc32($type . $data));
}

# Rows of samples (array of array refs of integers) as the bytes of a PNG's rows.
sub raw_rows {
  my ($rows, $depth) = @_;
  my $raw = '';
  for my $row (@$rows) { $raw .= "\0" . pack($depth == 16 ? 'n*' : 'C*', @$row); }
  return $raw;
}

# An Exif block (TIFF header and one IFD) holding the orientation.
sub exif {
  my ($orientation) = @_;
  return "II*\0" . pack('V', 8) . pack('v', 1) . pack('vvVvv', 0x112, 3, 1, $orientation, 0) . pack('V', 0);
}

# png(FILE, WIDTH, HEIGHT, CHANNELS, DEPTH, ORIENTATION, FRAMES...) where each frame is
# an array ref of rows.
sub png {
  my ($file, $w, $h, $channels, $depth, $orientation, @frames) = @_;
  my $type = {1 => 0, 2 => 4, 3 => 2, 4 => 6}->{$channels};
  my $png = "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $w, $h, $depth, $type, 0, 0, 0));
  $png .= chunk('eXIf', exif($orientation)) if $orientation > 1;
  my $seq = 0;
  $png .= chunk('acTL', pack('NN', scalar @frames, 0)) if @frames > 1;
  for my $i (0 .. $#frames) {
    my $data = compress(raw_rows($frames[$i], $depth));
    if (@frames > 1) {
      $png .= chunk('fcTL', pack('NNNNNnnCC', $seq++, $w, $h, 0, 0, 1, 10, 0, 0));
    }
    if ($i == 0) {
      $png .= chunk('IDAT', $data);
    } else {
      $png .= chunk('fdAT', pack('N', $seq++) . $data);
    }
  }
  $png .= chunk('IEND', '');
  open(my $f, '>:raw', $file) or die "$file: $!";
  print $f $png;
  close $f;
}

sub pam {
  my ($file, $w, $h, $channels, $depth, $rows) = @_;
  my $tuple = ('GRAYSCALE', 'GRAYSCALE_ALPHA', 'RGB', 'RGB_ALPHA')[$channels - 1];
  open(my $f, '>:raw', $file) or die "$file: $!";
  printf $f "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", $w, $h, $channels,
    $depth == 16 ? 65535 : 255, $tuple;
  print $f pack($depth == 16 ? 'n*' : 'C*', @$_) for @$rows;
  close $f;
}

# The samples of a picture: busy (every sample differs from its neighbours: what a
# lossless codec must keep) or smooth (gradients: what a lossy one keeps well). Alpha,
# when there is some, runs from transparent to opaque across the picture.
sub picture {
  my ($w, $h, $channels, $depth, $kind, $frame) = @_;
  my $max = $depth == 16 ? 65535 : 255;
  my $colours = $channels >= 3 ? 3 : 1;
  my @rows;
  for my $y (0 .. $h - 1) {
    my @row;
    for my $x (0 .. $w - 1) {
      for my $c (0 .. $colours - 1) {
        my $v;
        if ($kind eq 'busy') {
          $v = ($x * 37 + $y * 91 + $c * 53 + (($x * $y) % 17) * 11 + $frame * 101) * ($depth == 16 ? 4099 : 1);
        } else {
          $v = int(($max * ($x * ($c + 1) + $y * (3 - $c))) / (($w + $h) * 3 + 1)) + $frame * 40;
        }
        push @row, $v % ($max + 1);
      }
      # cjxl stores the alpha of a 16-bit PNG in 8 bits: 16-bit alpha takes only the
      # values 8 bits hold (multiples of 257), so that the file keeps them.
      push @row, int(255 * ($x + $y) / ($w + $h - 1 || 1)) * ($depth == 16 ? 257 : 1) if $channels == 2 || $channels == 4;
    }
    push @rows, \@row;
  }
  return \@rows;
}

# The picture turned as Exif orientation O says it is shown.
sub orient {
  my ($rows, $w, $h, $channels, $o) = @_;
  my $turned = $o >= 5;
  my ($sw, $sh) = $turned ? ($h, $w) : ($w, $h);
  my @shown;
  for my $dy (0 .. $sh - 1) {
    my @row;
    for my $dx (0 .. $sw - 1) {
      my ($sx, $sy) = (
        [$dx, $dy], [$dx, $dy], [$w - 1 - $dx, $dy], [$w - 1 - $dx, $h - 1 - $dy], [$dx, $h - 1 - $dy],
        [$dy, $dx], [$dy, $h - 1 - $dx], [$w - 1 - $dy, $h - 1 - $dx], [$w - 1 - $dy, $dx])[$o]->@*;
      push @row, @{$rows->[$sy]}[$sx * $channels .. $sx * $channels + $channels - 1];
    }
    push @shown, \@row;
  }
  return (\@shown, $sw, $sh);
}

# name, width, height, channels, depth, kind, orientation, frames
my @cases = (
  ['sample', 5, 3, 3, 8, 'busy', 1, 1],
  ['rgb8', 33, 17, 3, 8, 'busy', 1, 1],
  ['rgb8-smooth', 64, 48, 3, 8, 'smooth', 1, 1],
  ['rgba8', 21, 13, 4, 8, 'busy', 1, 1],
  ['grey8', 19, 11, 1, 8, 'busy', 1, 1],
  ['greya8', 15, 9, 2, 8, 'busy', 1, 1],
  ['rgb16', 17, 9, 3, 16, 'busy', 1, 1],
  ['rgba16', 13, 7, 4, 16, 'busy', 1, 1],
  ['grey16', 11, 7, 1, 16, 'busy', 1, 1],
  ['one', 1, 1, 3, 8, 'busy', 1, 1],
  ['large', 4033, 3025, 3, 8, 'smooth', 1, 1],
  ['animation', 12, 8, 4, 8, 'busy', 1, 3],
  (map { ["orientation$_", 7, 4, 3, 8, 'busy', $_, 1] } 2 .. 8),
);

for my $case (@cases) {
  my ($name, $w, $h, $channels, $depth, $kind, $o, $frames) = @$case;
  my @frames = map { picture($w, $h, $channels, $depth, $kind, $_) } 0 .. $frames - 1;
  png("$out/$name.png", $w, $h, $channels, $depth, $o, @frames);
  my ($shown, $sw, $sh) = orient($frames[0], $w, $h, $channels, $o);
  pam("$out/$name.pam", $sw, $sh, $channels, $depth, $shown);
  print "$name $sw $sh\n";
}
