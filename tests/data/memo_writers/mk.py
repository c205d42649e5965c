import dbf, sys
texts = ["first memo", "x" * 600, "", "short", "y" * 1500, "last one"]
for kind in ['db3', 'clp', 'fp', 'vfp', 'db4']:
    name = 'py_' + kind
    try:
        if kind == 'db4':
            t = dbf._Db4Table(name, 'NAME C(10); NOTES M', on_disk=True)
        else:
            t = dbf.Table(name, 'NAME C(10); NOTES M', dbf_type=kind)
        t.open(dbf.READ_WRITE)
        for i, s in enumerate(texts):
            t.append((('r%d' % i), s))
        # rewrite one memo, delete one record, so blocks are freed/reused
        with t[1] as r:
            r.notes = "z" * 2000
        with t[3] as r:
            r.notes = "tiny"
        dbf.delete(t[2])
        t.close()
        print(kind, 'ok')
    except Exception as e:
        print(kind, 'failed', e)
