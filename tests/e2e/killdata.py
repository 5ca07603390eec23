# The payloads and definition files of the kill loop: two versions A and B
# of one package, about 200 files and 20 MB each, made from a fixed seed.
# B drops ten of A's files, adds ten, and changes every third one; setup.exe
# sits at the CID's root. Each version gets a checksum list (md5 location).
# Usage: killdata.py OUT_DIR [FILES] [TOTAL_MB]
import hashlib
import os
import random
import sys

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
total = int(sys.argv[3]) if len(sys.argv) > 3 else 20
rng = random.Random(20240527)
mean = total * 1024 * 1024 // count
sizes = [rng.randint(mean // 8, 2 * mean - mean // 8) for _ in range(count + 10)]


def body(index, version):
    # A changed file changes its size too: a level-1 check looks at sizes.
    seeded = random.Random(index * 7 + version)
    return seeded.randbytes(sizes[index] + version)


def files_of(version):
    names = range(0, count) if version == 0 else range(10, count + 10)
    result = {}
    for i in names:
        changed = version == 1 and i % 3 == 0
        result["pkgA/f%03d.bin" % i] = body(i, 1 if changed else 0)
    result["setup.exe"] = b"setup of version %s\n" % (b"A" if version == 0 else b"BB") + body(count + 9, version)[:4096]
    return result


def pdl(files, rollout_marker):
    lines = [
        "/* The kill loop's package: every file of one version. */",
        'all = new Attribute().SetMCIDID({B1000001-0000-4000-8000-000000000001}).SetName("All");',
        "set = new AttributesSet().SetMCIDID({B1000002-0000-4000-8000-000000000002})",
        '    .SetName("Platforms").SetType(ONE).AddAttribute(all);',
    ]
    core, root = [], []
    for n, path in enumerate(sorted(files)):
        name = path.rsplit("/", 1)[-1]
        var = "f%d" % n
        lines.append(
            '%s = new File().SetMCIDID({C2000000-0000-4000-8000-%012x}).SetName("%s").SetLocation("/%s")'
            '.SetSize(@SIZE:%s@).SetChecksum(CreateGUIDFromFile("%s"));'
            % (var, int(hashlib.md5(path.encode()).hexdigest()[:12], 16), name, path, path, path))
        (root if "/" not in path else core).append(var)
    lines.append(
        'plugin = new File().SetMCIDID({C1000000-0000-4000-8000-000000000005}).SetName("vdeploy.dll")'
        '.SetLocation("/pkgA/vdeploy.dll").SetSize(@SIZE:pkgA/vdeploy.dll@)'
        '.SetChecksum(CreateGUIDFromFile("pkgA/vdeploy.dll"));')
    adds = "".join(".AddFile(%s)" % v for v in core)
    lines.append('core = new Component().SetMCIDID({D1000001-0000-4000-8000-000000000001}).SetName("A core")'
                 '.SetRelativePath("/pkgA/").AddAttribute(all)%s;' % adds)
    adds = "".join(".AddFile(%s)" % v for v in root)
    lines.append('top = new Component().SetMCIDID({D1000001-0000-4000-8000-000000000002}).SetName("A root")'
                 '.SetRelativePath("/").AddAttribute(all)%s;' % adds)
    lines.append('A = new Package().SetMCIDID({E1000001-0000-4000-8000-000000000001}).SetName("A")'
                 '.SetDescription("Package A").SetRolloutNumber(@ROLLOUT@).SetDefCIDPath("A").AddAttribute(all)'
                 '.SetDeployDLL(plugin).SetComponentExpr(all);')
    return "\n".join(lines) + "\n"


for version, label in enumerate("AB"):
    files = files_of(version)
    base = os.path.join(out, label)
    for path, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(base, path)), exist_ok=True)
        with open(os.path.join(base, path), "wb") as f:
            f.write(data)
    with open(os.path.join(out, label + ".pdl"), "w") as f:
        f.write(pdl(files, label))
    with open(os.path.join(out, label + ".md5"), "w") as f:
        for path in sorted(files):
            f.write("%s /%s\n" % (hashlib.md5(files[path]).hexdigest(), path))
