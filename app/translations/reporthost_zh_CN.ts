<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Deliver</name>
    <message>
        <source>%1, %2</source>
        <translation>%1，%2</translation>
    </message>
    <message>
        <source>The report %1 for %2, made under your rights: %3.</source>
        <translation>报表 %1，为 %2 按您的权限制作：%3。</translation>
    </message>
    <message>
        <source>One copy each: %1.</source>
        <translation>各一份：%1。</translation>
    </message>
    <message>
        <source>Conditions applied:</source>
        <translation>所用条件：</translation>
    </message>
    <message>
        <source>Attached:</source>
        <translation>附件：</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>show this help</source>
        <translation>显示此帮助</translation>
    </message>
    <message>
        <source>(reporthost %1 --help lists its options)</source>
        <translation>（reporthost %1 --help 列出其选项）</translation>
    </message>
    <message>
        <source>The user&apos;s password comes from REPORTHOST_PASSWORD, else it is asked for (on the
terminal, or in a dialog in the window); the demo&apos;s is in build/demo/password.
A database server&apos;s own password comes from REPORTHOST_DB_PASSWORD or a prompt,
never from the target. Without --db and without the setting database/target the
host runs offline as an unrestricted user and asks for no password.
</source>
        <translation>用户的密码取自 REPORTHOST_PASSWORD，否则会询问（在终端上，或在窗口的对话框中）；
演示数据库的密码在 build/demo/password 中。数据库服务器本身的密码取自
REPORTHOST_DB_PASSWORD 或提示输入，从不取自目标字符串。既没有 --db 也没有设置
database/target 时，主程序以不受限制的用户离线运行，不询问密码。
</translation>
    </message>
    <message>
        <source>the demo company database (made by demo-db)</source>
        <translation>演示公司数据库（由 demo-db 生成）</translation>
    </message>
    <message>
        <source>user to sign in as (default: admin)</source>
        <translation>登录的用户（默认：admin）</translation>
    </message>
    <message>
        <source>folder for the report&apos;s files (default: out)</source>
        <translation>报表文件的文件夹（默认：out）</translation>
    </message>
    <message>
        <source>Shows the report on the demo company: with a screen, the host window with
the report&apos;s form; without one, the form as a picture, the top ten of each
basis as tables, and the printed report and the grid as files under --out.</source>
        <translation>在演示公司上展示报表：有屏幕时，打开主窗口及报表的条件窗体；没有屏幕时，
给出条件窗体的图片、每种排名依据的前十名表格，并把打印报表和表格作为文件
写到 --out 下。</translation>
    </message>
    <message>
        <source>Example:</source>
        <translation>示例：</translation>
    </message>
    <message>
        <source>  ./run demo   (makes the demo database and signs in for you)
</source>
        <translation>  ./run demo   （生成演示数据库并替您登录）
</translation>
    </message>
    <message>
        <source>a new SQLite file, or an empty PostgreSQL database as postgresql://...</source>
        <translation>新的 SQLite 文件，或以 postgresql://... 给出的空 PostgreSQL 数据库</translation>
    </message>
    <message>
        <source>sales lines (default: 20000)</source>
        <translation>销售明细行数（默认：20000）</translation>
    </message>
    <message>
        <source>random seed; the same seed, end and password give the same file (default: 1)</source>
        <translation>随机种子；种子、结束年月和密码相同则生成相同的文件（默认：1）</translation>
    </message>
    <message>
        <source>last of the 24 months (default: this month)</source>
        <translation>24 个月中的最后一个月（默认：本月）</translation>
    </message>
    <message>
        <source>PBKDF2 iterations of the users&apos; password digests (default: %1)</source>
        <translation>用户密码摘要的 PBKDF2 迭代次数（默认：%1）</translation>
    </message>
    <message>
        <source>Makes the demo company database: about 60 salespeople, 24 months of sales,
returns and stock, and the users admin, clerk and viewer.</source>
        <translation>生成演示公司数据库：约 60 名业务员，24 个月的销售、退货和库存，
以及用户 admin、clerk 和 viewer。</translation>
    </message>
    <message>
        <source>open this module&apos;s condition form at once, e.g. VEDRIN4</source>
        <translation>立即打开此模块的条件窗体，例如 VEDRIN4</translation>
    </message>
    <message>
        <source>Signs in and opens the host window: the report modules beside reporthost,
each opened on its condition form (preview, print, export, grid, chart).</source>
        <translation>登录并打开主窗口：列出 reporthost 旁的报表模块，每个模块打开其条件窗体
（预览、打印、输出、表格、图表）。</translation>
    </message>
    <message>
        <source>company database: a SQLite file, postgresql://[user@][host][:port]/db, mssql://[user@]host[:port]/db or odbc://...?driver=NAME|dsn=NAME (default: the setting database/target)</source>
        <translation>公司数据库：SQLite 文件、 postgresql://[user@][host][:port]/db、 mssql://[user@]host[:port]/db 或 odbc://...?driver=NAME|dsn=NAME（默认：设置 database/target）</translation>
    </message>
    <message>
        <source>seconds to reach the database and sign in (default: 10, or the setting database/connectTimeout; 0: the driver&apos;s own)</source>
        <translation>连接数据库并登录的秒数（默认：10，或设置 database/connectTimeout；0：驱动程序自己的）</translation>
    </message>
    <message>
        <source>seconds each statement may run (default: 600, or the setting database/statementTimeout; 0: no limit)</source>
        <translation>每条语句可运行的秒数（默认：600，或设置 database/statementTimeout；0：不限）</translation>
    </message>
    <message>
        <source>PostgreSQL parallel workers per gather, 0 to 64 (default: the setting database/parallelWorkers, else the server&apos;s choice)</source>
        <translation>每个 gather 的 PostgreSQL 并行工作进程数，0 到 64（默认：设置 database/parallelWorkers，否则由服务器决定）</translation>
    </message>
    <message>
        <source>usage:</source>
        <translation>用法：</translation>
    </message>
    <message>
        <source>        the host window: sign in, open a report&apos;s condition form, run it
</source>
        <translation>        主窗口：登录，打开报表的条件窗体并运行
</translation>
    </message>
    <message>
        <source>        a report without a window: its rows as a table, or the files asked for
</source>
        <translation>        不开窗口运行报表：以表格打印其数据，或写出所要的文件
</translation>
    </message>
    <message>
        <source>        the condition form as a picture
</source>
        <translation>        把条件窗体画成图片
</translation>
    </message>
    <message>
        <source>        the report on the demo company (what ./run demo runs)
</source>
        <translation>        在演示公司上展示报表（./run demo 所运行的）
</translation>
    </message>
    <message>
        <source>        makes the demo company database (users admin, clerk, viewer); their password
        from REPORTHOST_DEMO_PASSWORD, or made and shown once
</source>
        <translation>        生成演示公司数据库（用户 admin、clerk、viewer）；其密码取自
        REPORTHOST_DEMO_PASSWORD，或生成后只显示一次
</translation>
    </message>
    <message>
        <source>TARGET: a SQLite file, postgresql://[user@][host][:port]/db[?host=/socket/dir],
        mssql://[user@]host[:port]/db, or odbc://[user@][host][:port]/db?driver=NAME|dsn=NAME;
        default: the setting database/target. A server&apos;s password comes from
        REPORTHOST_DB_PASSWORD or a prompt, never from the target.
</source>
        <translation>TARGET：SQLite 文件、postgresql://[user@][host][:port]/db[?host=/socket/dir]、
        mssql://[user@]host[:port]/db 或 odbc://[user@][host][:port]/db?driver=NAME|dsn=NAME；
        默认：设置 database/target。服务器的密码取自 REPORTHOST_DB_PASSWORD
        或提示输入，从不取自目标字符串。
</translation>
    </message>
    <message>
        <source>NAME:   the user to sign in as (default admin). The user&apos;s password comes from
        REPORTHOST_PASSWORD, a prompt on the terminal or the sign-in dialog.
</source>
        <translation>NAME：  登录的用户（默认 admin）。用户的密码取自 REPORTHOST_PASSWORD、
        终端上的提示或登录对话框。
</translation>
    </message>
    <message>
        <source>Each command takes --help for its options. Texts follow REPORTHOST_LANG (zh or en).
</source>
        <translation>每个命令都可用 --help 列出其选项。文字语言依 REPORTHOST_LANG（zh 或 en）。
</translation>
    </message>
    <message>
        <source>example:</source>
        <translation>示例：</translation>
    </message>
    <message>
        <source>report module, e.g. VEDRIN4 (VEDRIN4.so beside reporthost)</source>
        <translation>报表模块，例如 VEDRIN4（reporthost 旁的 VEDRIN4.so）</translation>
    </message>
    <message>
        <source>read the conditions from a saved conditions file ({&quot;values&quot;: {...}}, at most 1 MiB); the file is only read</source>
        <translation>从保存的条件文件读取条件（{&quot;values&quot;: {...}}，最多 1 MiB）；该文件只读不写</translation>
    </message>
    <message>
        <source>set one condition of the form, as saved (e.g. edYM01.Text=2025/01, rgOrder.itemindex=1 for the profit basis, spTop.Text=5); repeatable, applied after --conditions</source>
        <translation>按保存的形式设置窗体的一个条件（例如 edYM01.Text=2025/01，rgOrder.itemindex=1 即按利润排名，spTop.Text=5）；可重复，在 --conditions 之后应用</translation>
    </message>
    <message>
        <source>print the statement the report builds</source>
        <translation>打印报表生成的语句</translation>
    </message>
    <message>
        <source>write the report&apos;s rows as UTF-8 CSV (needs the export right)</source>
        <translation>把报表的数据写成 UTF-8 CSV（需要输出权限）</translation>
    </message>
    <message>
        <source>write the printed report as PDF (needs the export right)</source>
        <translation>把打印报表写成 PDF（需要输出权限）</translation>
    </message>
    <message>
        <source>write the chart as a PNG picture (needs the chart and export rights)</source>
        <translation>把图表写成 PNG 图片（需要图表和输出权限）</translation>
    </message>
    <message>
        <source>write the chart as an SVG picture (needs the chart and export rights)</source>
        <translation>把图表写成 SVG 图片（需要图表和输出权限）</translation>
    </message>
    <message>
        <source>print the grid view&apos;s rows as a table (needs the grid right)</source>
        <translation>以表格打印表格视图的数据（需要表格权限）</translation>
    </message>
    <message>
        <source>write the grid view&apos;s rows as CSV (needs the grid and export rights)</source>
        <translation>把表格视图的数据写成 CSV（需要表格和输出权限）</translation>
    </message>
    <message>
        <source>write the grid view&apos;s rows as an Excel workbook (needs the grid and export rights)</source>
        <translation>把表格视图的数据写成 Excel 工作簿（需要表格和输出权限）</translation>
    </message>
    <message>
        <source>Without an output option the report&apos;s rows print as a table (needs the preview right).
Every output asked for is checked against the user&apos;s rights before anything runs. A file
is written whole or not at all. No rows is said on stderr and exits 0.
</source>
        <translation>没有输出选项时，报表的数据以表格打印（需要预览权限）。运行之前先按用户的权限
检查所要的每一项输出。文件要么完整写成，要么根本不写。没有数据时在 stderr 上
说明，并以 0 退出。
</translation>
    </message>
    <message>
        <source>Examples:</source>
        <translation>示例：</translation>
    </message>
    <message>
        <source>Runs a report module&apos;s condition form without a window, with the conditions
given, and writes or prints what it gives.</source>
        <translation>不开窗口，以给出的条件运行报表模块的条件窗体，写出或打印其结果。</translation>
    </message>
    <message>
        <source>report module, e.g. VEDRIN4</source>
        <translation>报表模块，例如 VEDRIN4</translation>
    </message>
    <message>
        <source>the PNG file to write</source>
        <translation>要写的 PNG 文件</translation>
    </message>
    <message>
        <source>Draws a report module&apos;s condition form, as it opens, into a PNG picture
(no screen needed).</source>
        <translation>把报表模块打开时的条件窗体画成 PNG 图片（不需要屏幕）。</translation>
    </message>
    <message>
        <source>the salesperson whose lines (sales, returns, stock) make up the figure, for --lines-csv and --lines-xlsx</source>
        <translation>构成该数值的明细（销货、销退、库存）所属的业务员，供 --lines-csv 和 --lines-xlsx 使用</translation>
    </message>
    <message>
        <source>write the lines behind --lines CODE&apos;s figure as CSV, with their total (needs the grid and export rights)</source>
        <translation>把 --lines CODE 数值背后的明细连同合计写成 CSV（需要表格和输出权限）</translation>
    </message>
    <message>
        <source>write the lines behind --lines CODE&apos;s figure as an Excel workbook (needs the grid and export rights)</source>
        <translation>把 --lines CODE 数值背后的明细连同合计写成 Excel 工作簿（需要表格和输出权限）</translation>
    </message>
    <message>
        <source>add to the grid outputs, comma-separated: share (the cumulative share in row order), class (A/B/C by it), others (with a top N, a last row for everyone else, the shares then of the whole)</source>
        <translation>在表格输出中加上（以逗号分隔）：share（按行序的累计占比）、class（据此的 A/B/C 分类）、others（有前 N 名时，末行为其余所有人，占比则按全部合计）</translation>
    </message>
    <message>
        <source>draw --chart-png and --chart-svg as a Pareto chart: the bars, the cumulative share as a line on a second axis in percent, a marker at the A limit (80 %)</source>
        <translation>将 --chart-png 与 --chart-svg 画成帕累托图：柱形、以百分比为第二坐标轴的累计占比折线，以及 A 类界限（80 %）处的标线</translation>
    </message>
    <message>
        <source>        the reports for a team: pages for a browser and a JSON API, each user signed in
</source>
        <translation>        为团队提供报表：浏览器页面和 JSON API，每个用户各自登录
</translation>
    </message>
    <message>
        <source>address and port to listen on (default: the setting serve/listen, else 127.0.0.1:8080; port 0: any free one)</source>
        <translation>监听的地址和端口（默认：设置 serve/listen，否则 127.0.0.1:8080；端口 0：任一空闲端口）</translation>
    </message>
    <message>
        <source>serve HTTPS with this PEM certificate (chain)</source>
        <translation>以此 PEM 证书（链）提供 HTTPS</translation>
    </message>
    <message>
        <source>the certificate&apos;s unencrypted PEM private key</source>
        <translation>该证书未加密的 PEM 私钥</translation>
    </message>
    <message>
        <source>listen on an address other than loopback without TLS (passwords and sessions then cross the network readable)</source>
        <translation>不用 TLS 而在回环以外的地址监听（密码和会话将以明文经过网络）</translation>
    </message>
    <message>
        <source>reports run at once, each in a runner process with its connection (default: the cores, at most the setting serve/maxWorkers, 32)</source>
        <translation>同时运行的报表数，每个在自己的执行进程中并有自己的连接（默认：CPU 核数，至多为设置 serve/maxWorkers，32）</translation>
    </message>
    <message>
        <source>seconds to reach the database (default: 10, or the setting database/connectTimeout; 0: the driver&apos;s own)</source>
        <translation>连接数据库的秒数（默认：10，或设置 database/connectTimeout；0：驱动程序自己的）</translation>
    </message>
    <message>
        <source>Users sign in with their own account and password, as on the desktop, and see what its rights
give. The pages are at /, the JSON API under /api/v1/ (README.md, docs/openapi.yaml). A line a
request goes to stderr: time, user, method, path, status, duration.
A database server&apos;s own password comes from REPORTHOST_DB_PASSWORD, never from the target.
Settings: serve/listen, serve/maxRequestKiB (256), serve/requestSeconds (10),
serve/sessionIdleSeconds (1800), serve/sessionSeconds (43200), serve/maxWorkers (32),
serve/queueLength (64), serve/queueSeconds (60), serve/stopSeconds (10).
SIGTERM or SIGINT stops it: no new connection is taken, what runs has serve/stopSeconds to
finish and is cancelled after, and it exits 0 saying so; a second signal cancels at once.
</source>
        <translation>用户以自己的账号和密码登录，与桌面相同，只看到其权限所允许的内容。页面在 /，
JSON API 在 /api/v1/ 下（README.md，docs/openapi.yaml）。每个请求在 stderr 记一行：
时间、用户、方法、路径、状态、耗时。
数据库服务器自己的密码来自 REPORTHOST_DB_PASSWORD，绝不来自目标。
设置：serve/listen、serve/maxRequestKiB（256）、serve/requestSeconds（10）、
serve/sessionIdleSeconds（1800）、serve/sessionSeconds（43200）、serve/maxWorkers（32）、
serve/queueLength（64）、serve/queueSeconds（60）、serve/stopSeconds（10）。
SIGTERM 或 SIGINT 使其停止：不再接受新连接，正在运行的有 serve/stopSeconds 秒完成，
超过则取消，然后以 0 退出并说明经过；再收到一次信号则立即取消。
</translation>
    </message>
    <message>
        <source>Serves the reports to a team over HTTP: pages for a browser and a JSON API.</source>
        <translation>通过 HTTP 为团队提供报表：浏览器页面和 JSON API。</translation>
    </message>
    <message>
        <source>compare the grid and chart outputs with another period: previous (as many months right before) or year (the same months a year earlier); adds the previous value, change, change %, previous rank and movement to the grid, a second bar to the chart (needs both period bounds)</source>
        <translation>将表格与图表输出与另一期间比较：previous（紧接其前、月数相同的期间）或 year（去年同期）；表格增加上期值、增减、增减率、上期排名与名次变动，图表每根柱形旁增加一根（需要起止年月都已填写）</translation>
    </message>
    <message>
        <source>the delivery plan, a JSON file (see the README)</source>
        <translation>分发计划，一个 JSON 文件（见 README）</translation>
    </message>
    <message>
        <source>list what would be made and sent, to whom; make and send nothing</source>
        <translation>列出将制作和发送的内容及收件人；不制作也不发送</translation>
    </message>
    <message>
        <source>deliver again what the state file says was delivered</source>
        <translation>重新分发状态文件中记为已分发的内容</translation>
    </message>
    <message>
        <source>Each recipient is a user of the company database; each copy is made under that user&apos;s rights.
Delivering for users other than the signed-in one needs the permission bit 0x80 (may deliver
for others). One recipient&apos;s failure does not stop the others; a line per recipient says what
was delivered. The state file (PLAN.state, or the plan&apos;s &quot;state&quot;) notes each delivery with
its period, so a repeated run sends nothing twice. Periods are reckoned from today
(REPORTHOST_DELIVER_TODAY=YYYY-MM-DD sets the day, for testing). A mail server&apos;s password comes
from REPORTHOST_SMTP_PASSWORD or a prompt on the terminal.
</source>
        <translation>每位收件人都是公司数据库的用户；每份副本按该用户的权限制作。
为登录用户以外的用户分发需要权限位 0x80（可为他人分发）。
一位收件人失败不会阻止其他人；每位收件人一行，说明分发了什么。
状态文件（PLAN.state，或计划中的 &quot;state&quot;）记下每次分发及其期间，
因此重复运行不会重复发送。期间从今天起算
（REPORTHOST_DELIVER_TODAY=YYYY-MM-DD 设定日期，供测试用）。邮件服务器的密码来自
REPORTHOST_SMTP_PASSWORD 或终端上的提示。
</translation>
    </message>
    <message>
        <source>Runs a delivery plan: each job&apos;s report, one copy per recipient under the
recipient&apos;s own rights, written to a folder and mailed.</source>
        <translation>执行分发计划：每项作业的报表，按每位收件人自己的权限各制作一份，
写入文件夹并以邮件发送。</translation>
    </message>
    <message>
        <source>        runs a delivery plan: each recipient&apos;s copies under that recipient&apos;s rights,
        to folders and by mail
</source>
        <translation>        执行分发计划：按每位收件人自己的权限制作其副本，
        写入文件夹并以邮件发送
</translation>
    </message>
    <message>
        <source>PostgreSQL servers for the line tables, as empty databases postgresql://...; the company&apos;s own database holds them partitioned by salesperson, as foreign tables</source>
        <translation>存放明细表的 PostgreSQL 服务器，各为空数据库 postgresql://...；公司自己的数据库以外部表的形式按业务员分区持有它们</translation>
    </message>
    <message>
        <source>The users&apos; password comes from REPORTHOST_DEMO_PASSWORD, else a new one is made
and shown once. A PostgreSQL server&apos;s own password comes from
REPORTHOST_DB_PASSWORD (for the shards too), else from libpq&apos;s password file.
The company&apos;s server signs in to the shards on its own: as a superuser, or
with a password file of its own (see the README).
</source>
        <translation>用户的密码取自 REPORTHOST_DEMO_PASSWORD，否则生成一个新密码并只显示一次。
PostgreSQL 服务器本身的密码取自 REPORTHOST_DB_PASSWORD（分片亦然），否则取自 libpq 的密码文件。
公司的服务器自行登录各分片：以超级用户身份，或使用它自己的密码文件（见 README）。
</translation>
    </message>
    <message>
        <source>PostgreSQL partitionwise aggregation and asynchronous append, on or off: on, a company partitioned over several servers has each sum its own lines (default: the setting database/partitionwiseAggregate, else the server&apos;s own)</source>
        <translation>PostgreSQL 分区聚合及异步追加，on 或 off：on 时，分区到多台服务器上的公司由各服务器汇总自己的明细（默认：设置 database/partitionwiseAggregate，否则由服务器决定）</translation>
    </message>
    <message>
        <source>LIMITS: --connect-timeout SECONDS (default 10), --statement-timeout SECONDS (default 600, 0: none)
        --parallel-workers N (PostgreSQL workers per gather, 0 to 64; default: the server&apos;s choice)
        --partitionwise-aggregate on|off (PostgreSQL: each server of a partitioned company
        sums its own lines; default: the server&apos;s choice)
</source>
        <translation>LIMITS：--connect-timeout SECONDS（默认 10），--statement-timeout SECONDS（默认 600，0：不限）
        --parallel-workers N（每个 gather 的 PostgreSQL 工作进程数，0 到 64；默认：由服务器决定）
        --partitionwise-aggregate on|off（PostgreSQL：分区公司的每台服务器汇总自己的明细；
        默认：由服务器决定）
</translation>
    </message>
</context>
<context>
    <name>HostWindow</name>
    <message>
        <source>Report modules in %1</source>
        <translation>报表模块（%1）</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>none (name one with --db)</source>
        <translation>未打开（请用 --db 指定）</translation>
    </message>
    <message>
        <source>Company database: %1</source>
        <translation>公司数据库：%1</translation>
    </message>
    <message>
        <source>User: %1</source>
        <translation>用户：%1</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Password for %1:</source>
        <translation>%1 的密码：</translation>
    </message>
</context>
</TS>
