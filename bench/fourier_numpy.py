#!/usr/bin/python3
"""numpy's FFT and scipy's Welch PSD on the inputs of bench_fourier, and how far the program's
FFT (running twiddles) and PSD lie from them. Run with Debian's interpreter, which has numpy and
scipy: /usr/bin/python3 bench/fourier_numpy.py build/bench/bench_fourier"""
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np
import scipy.signal


def signal(n):
    i = np.arange(n, dtype=np.float64)
    return np.sin(np.fmod(0.001 * i * i, 2.0 * np.pi)) + 0.5 * np.cos(0.37 * i)


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench_fourier"
    for n in (64, 256, 1024, 4096, 16384, 65536):
        x = signal(n)
        x = x - x.mean()
        loops, total = timeit.Timer(lambda: np.fft.fft(x)).autorange()
        print(f"numpy.fft.fft N={n}: {total / loops * 1e9:.0f} ns")

    fs, nperseg = 1000.0, 65536
    x4 = signal(4_000_000)
    window = scipy.signal.windows.hann(nperseg, sym=True)
    welch = lambda: scipy.signal.welch(x4, fs=fs, window=window, nperseg=nperseg,
                                       noverlap=nperseg // 2, detrend="constant",
                                       scaling="density")
    loops, total = timeit.Timer(welch).autorange()
    print(f"scipy.signal.welch 4M points, N=65536: {total / loops * 1e3:.0f} ms")

    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, OSTRALE_FFT_DUMP=d)
        subprocess.run([bench, "--benchmark_filter=BM_FftRadix2/65536|BM_WelchPsd4M",
                        "--benchmark_min_time=0.01"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        re = np.fromfile(os.path.join(d, "fft_re.f64"))
        im = np.fromfile(os.path.join(d, "fft_im.f64"))
        psd = np.fromfile(os.path.join(d, "welch_psd.f64"))
    x = signal(65536)
    ref = np.fft.fft(x - x.mean())
    err = np.abs(re + 1j * im - ref)
    print(f"fft_radix2 N=65536 against numpy: max |error| {err.max():.3e}, "
          f"relative RMS {np.sqrt(np.mean(err ** 2) / np.mean(np.abs(ref) ** 2)):.3e}, "
          f"max |X| {np.abs(ref).max():.3e}")
    _, p = welch()
    p = p[1:].copy()
    p[-1] *= 2.0  # scipy does not double the Nyquist bin
    rel = np.abs(psd - p) / np.maximum(np.abs(p), 1e-300)
    print(f"welch_psd against scipy: max relative difference {rel.max():.3e} "
          f"(median {np.median(rel):.3e})")


if __name__ == "__main__":
    main()
